#pragma once

#include <QLabel>
#include <QUrl>

namespace tarvik {

// An address shown as text that opens in the browser on a click, Enter or Space. It takes the
// focus by Tab; screen readers see a link named `name` with the address as its description.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& name, const QUrl& url, QWidget* parent = nullptr);

    QUrl url() const { return _url; }

public slots:
    // Opens the address in the desktop's browser.
    void open();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QUrl _url;
};

}  // namespace tarvik
