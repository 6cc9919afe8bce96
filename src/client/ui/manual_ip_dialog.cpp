#include "client/ui/manual_ip_dialog.h"

#include "client/client_controller.h"
#include "client/pasted_address.h"
#include "widgets/action_button.h"
#include "widgets/labels.h"
#include "widgets/text_field.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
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
      _cancelButton(new ActionButton(QStringLiteral("Cancel"), ButtonKind::text, this)),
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
    _cancelButton->setObjectName(QStringLiteral("manualCancel"));
    _add->setObjectName(QStringLiteral("manualAdd"));
    _add->setDefault(true);  // Enter adds

    auto* title =
        textLabel(QStringLiteral("Enter IP manually"), Tone::normal, TextSize::title, this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_cancelButton);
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
    setTabOrder(_port->edit(), _cancelButton);
    setTabOrder(_cancelButton, _add);

    connect(_cancelButton, &QPushButton::clicked, this, &ManualIpDialog::_cancel);
    connect(_add, &QPushButton::clicked, this, &ManualIpDialog::_submit);
    _host->edit()->setFocus();
}

void ManualIpDialog::_submit() {
    if (_add->busy()) {
        return;
    }
    if (const std::optional<QString> problem = _takePastedAddress()) {
        _showError(problem);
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
    const QString where = host.contains(u':') ? u'[' + host + u']' : host;
    probeAndAdd(
        &_controller, this, host, value, [where, value](ManualIpDialog* dialog, bool added) {
            if (added) {
                dialog->accept();
                return;
            }
            dialog->_setBusy(false);
            dialog->_showError(
                QStringLiteral("Could not reach a Tarvik server at %1:%2").arg(where).arg(value));
        });
}

std::optional<QString> ManualIpDialog::_takePastedAddress() {
    const PastedAddress pasted = splitPastedAddress(_host->text());
    switch (pasted.fault) {
        case PastedAddress::Fault::otherScheme:
            return otherSchemeSentence(pasted.scheme);
        case PastedAddress::Fault::malformedUrl:
            return QStringLiteral(
                "Enter the address as http://HOST:PORT, HOST:PORT or a host name");
        case PastedAddress::Fault::none:
            break;
    }
    if (pasted.form != PastedAddress::Form::hostOnly) {
        // Shown split, so that a correction starts from what was understood.
        _host->edit()->setText(pasted.host);
        if (pasted.port) {
            _port->edit()->setText(*pasted.port);
        }
    }
    return std::nullopt;
}

void ManualIpDialog::_cancel() {
    if (_add->busy()) {
        _controller.abandonManualProbes();
    }
    reject();
}

void ManualIpDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        _cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ManualIpDialog::_setBusy(bool busy) {
    // Cancel stays: it abandons the probe.
    _add->setBusy(busy);
}

void ManualIpDialog::_showError(const std::optional<QString>& error) {
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
    // A top-level layout does not ask a wrapped label for its height at the given width; told
    // the height, the dialog grows instead of squeezing the fields.
    const QMargins margins = layout()->contentsMargins();
    const int width = this->width() - margins.left() - margins.right();
    _error->setMinimumHeight(error ? _error->heightForWidth(width) : 0);
    if (!error) {
        adjustSize();
    }
}

}  // namespace tarvik
