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

// Takes a host and a port, checks that a Tarvik server answers there and adds it to the
// controller's servers, selected.
class ManualIpDialog : public QDialog {
    Q_OBJECT
public:
    explicit ManualIpDialog(ClientController& controller, QWidget* parent = nullptr);

private:
    void _submit();
    void _setBusy(bool busy);
    void _showError(const std::optional<QString>& error);

    ClientController& _controller;
    TextField* _host;
    TextField* _port;
    QLabel* _error;
    ActionButton* _cancel;
    ActionButton* _add;
};

}  // namespace tarvik
