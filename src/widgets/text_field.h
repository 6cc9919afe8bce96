#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace tarvik {

// A labelled one-line text field with an error text under it.
class TextField : public QWidget {
    Q_OBJECT
public:
    TextField(const QString& label, const QString& text = {}, QWidget* parent = nullptr);

    QLineEdit* edit() const { return _edit; }
    QString text() const;
    void setError(const std::optional<QString>& error);
    std::optional<QString> error() const;

private:
    QLineEdit* _edit;
    QLabel* _error;
};

}  // namespace tarvik
