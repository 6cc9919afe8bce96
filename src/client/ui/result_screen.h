#pragma once

#include "client/test_progress.h"
#include "protocol/measurement.h"
#include "widgets/screen.h"

namespace tarvik {

class ClientController;

// The outcome of a finished LAN test: a verdict on what the download speed is good for, who was
// tested over which network, and the four figures.
class ResultScreen : public Screen {
    Q_OBJECT
public:
    ResultScreen(const ScreenContext& context, ClientController& controller,
                 QWidget* parent = nullptr);

    void onSystemBack() override;

    // The one-line verdict for a download speed.
    static QString verdict(double downloadMbps, bool sameHost);
    // "to Office Mac over wifi"; a link type the server does not know is left out.
    static QString peerLine(const ServerIdentity& identity);
    // The measured TCP goodput of both directions, and how it differs from the headline figures.
    static QString goodputDetail(const TestProgress& result);

protected:
    void refresh() override { _rebuild(); }

private:
    void _rebuild();
    QWidget* _buildDetails(const TestProgress& result, QWidget* parent) const;
    void _testAgain();
    void _done();

    ClientController& _controller;
};

}  // namespace tarvik
