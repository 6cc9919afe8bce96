#include "client/ui/manual_ip_dialog.h"

#include "client/client_controller.h"
#include "widgets/action_button.h"
#include "widgets/labels.h"
#include "widgets/text_field.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace tarvik {

namespace {

QCoro::Task<> probeAndAdd(ClientController* controller, QPointer<ManualIpDialog> dialog,
                          QString host, quint16 port,
                          std::function<void(ManualIpDialog*, bool)> done) {
    const bool added = co_await controller->addManualServer(host, port);
    if (dialog) {
        done(dialog, added);
    }
}

}  // namespace

std::optional<long long> parseManualPort(const QString& text) {
    QString digits = text.trimmed();
    bool negative = false;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        negative = digits.front() == QLatin1Char('-');
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    }
    // Signs and white space inside are not part of a number.
    if (digits.isEmpty() || !digits.front().isLetterOrNumber()) {
        return std::nullopt;
    }
    bool ok = false;
    const long long value = digits.toLongLong(&ok, base);
    if (!ok) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

ManualIpDialog::ManualIpDialog(ClientController& controller, QWidget* parent)
    : QDialog(parent),
      _controller(controller),
      _host(new TextField(QStringLiteral("Host or IP"), QString(), this)),
      _port(new TextField(QStringLiteral("Port"), QStringLiteral("52520"), this)),
      _error(textLabel(QString(), Tone::error, TextSize::body, this)),
      _cancel(new ActionButton(QStringLiteral("Cancel"), ButtonKind::text, this)),
      _add(new ActionButton(QStringLiteral("Add"), ButtonKind::text, this)) {
    setObjectName(QStringLiteral("manualIpDialog"));
    setWindowTitle(QStringLiteral("Enter IP manually"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(320);
    _host->edit()->setObjectName(QStringLiteral("manualHostField"));
    _port->edit()->setObjectName(QStringLiteral("manualPortField"));
    _port->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _error->setObjectName(QStringLiteral("manualError"));
    _error->hide();
    _cancel->setObjectName(QStringLiteral("manualCancel"));
    _add->setObjectName(QStringLiteral("manualAdd"));
    _add->setDefault(true);  // Enter adds

    auto* title =
        textLabel(QStringLiteral("Enter IP manually"), Tone::normal, TextSize::title, this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_cancel);
    buttons->addWidget(_add);
    _add->setMinimumWidth(64);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(_host);
    layout->addWidget(_port);
    layout->addWidget(_error);
    layout->addLayout(buttons);
    setTabOrder(_host->edit(), _port->edit());
    setTabOrder(_port->edit(), _cancel);
    setTabOrder(_cancel, _add);

    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_add, &QPushButton::clicked, this, &ManualIpDialog::_submit);
    _host->edit()->setFocus();
}

void ManualIpDialog::_submit() {
    if (_add->busy()) {
        return;
    }
    const QString host = _host->text().trimmed();
    const std::optional<long long> port = parseManualPort(_port->text());
    if (host.isEmpty()) {
        _showError(QStringLiteral("Enter a host or IP address"));
        return;
    }
    if (!port || *port < 1 || *port > 65535) {
        _showError(QStringLiteral("Enter a valid port number"));
        return;
    }
    _setBusy(true);
    _showError(std::nullopt);
    const auto value = static_cast<quint16>(*port);
    probeAndAdd(&_controller, this, host, value, [host, value](ManualIpDialog* dialog, bool added) {
        if (added) {
            dialog->accept();
            return;
        }
        dialog->_setBusy(false);
        dialog->_showError(
            QStringLiteral("Could not reach a Tarvik server at %1:%2").arg(host).arg(value));
    });
}

void ManualIpDialog::_setBusy(bool busy) {
    _cancel->setEnabled(!busy);
    _add->setBusy(busy);
}

void ManualIpDialog::_showError(const std::optional<QString>& error) {
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
}

}  // namespace tarvik
