#include "shell/server_lifecycle_gate.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

class FakeController : public QObject {
    Q_OBJECT
public:
    ServerState state = ServerState::idle;
signals:
    void changed();
};

TEST(ServerLifecycleGate, ShowsItsChildAndFollowsTheControllerUntilRemoved) {
    FakeController controller;
    auto gate = std::make_unique<ServerLifecycleGate>(
        new QLabel(QStringLiteral("home")), &controller, [&] { return controller.state; });
    EXPECT_NE(gate->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(gate->lastServerState(), ServerState::idle);

    controller.state = ServerState::running;
    emit controller.changed();
    EXPECT_EQ(gate->lastServerState(), ServerState::running);

    gate.reset();
    controller.state = ServerState::error;
    emit controller.changed();  // must not reach the destroyed gate
    SUCCEED();
}

}  // namespace
}  // namespace tarvik

#include "server_lifecycle_gate_test.moc"
