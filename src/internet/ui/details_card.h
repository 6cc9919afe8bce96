#pragma once

#include "internet/internet_test_progress.h"
#include "widgets/card.h"

#include <QStringList>

#include <optional>

class QLabel;

namespace tarvik {

// "Measurement details": the run time, the service's own view of the connections, the upload
// accounting and the network, folded away until the user opens it.
class DetailsCard : public Card {
    Q_OBJECT
public:
    DetailsCard(const InternetTestResult& result, const std::optional<QString>& networkId,
                const QString& networkType, bool expanded, QWidget* parent = nullptr);

    // The lines shown, in order; each only when its value is there.
    static QStringList lines(const InternetTestResult& result,
                             const std::optional<QString>& networkId, const QString& networkType);

    bool expanded() const { return _expanded; }

signals:
    void toggled(bool expanded);

private:
    void _toggle();
    void _show();

    bool _expanded;
    QWidget* _content;
    QLabel* _chevron;
};

}  // namespace tarvik
