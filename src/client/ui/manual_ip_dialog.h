#pragma once

#include <QDialog>

#include <optional>

class QLabel;

namespace tarvik {

class ActionButton;
class ClientController;
class TextField;

// The port as typed: decimal, or hexadecimal after "0x", with an optional sign; none when it is
// not a whole number.
std::optional<long long> parseManualPort(const QString& text);

// Takes a host and a port (or an address pasted whole into the host field), checks that a Tarvik
// server answers there and adds it to the controller's servers, selected. Cancel and Escape
// abandon a probe that is still running; a dialog closed otherwise lets it finish.
class ManualIpDialog : public QDialog {
    Q_OBJECT
public:
    explicit ManualIpDialog(ClientController& controller, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _submit();
    // A URL or HOST:PORT in the host field goes into both fields; a sentence when it cannot.
    std::optional<QString> _takePastedAddress();
    // Closes the dialog; a probe still running is abandoned and adds nothing.
    void _cancel();
    void _setBusy(bool busy);
    void _showError(const std::optional<QString>& error);

    ClientController& _controller;
    TextField* _host;
    TextField* _port;
    QLabel* _error;
    ActionButton* _cancelButton;
    ActionButton* _add;
};

}  // namespace tarvik
