#include "app/app_shell.h"

#include "app/home_screen.h"
#include "app/server_lifecycle_gate.h"
#include "app/tarvik_app.h"
#include "core/ui/navigation_stack.h"
#include "server/server_controller.h"

#include <QVBoxLayout>

namespace tarvik {

AppShell::AppShell(TarvikApp& app, QWidget* parent)
    : QWidget(parent), _navigation(new NavigationStack) {
    setObjectName(QStringLiteral("appShell"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _navigation->push(new HomeScreen(ScreenContext{app, *_navigation}));
    // The shell asks for the server controller at once: it exists from the first frame.
    ServerController& server = app.get<ServerController>();
    layout->addWidget(new ServerLifecycleGate(
        _navigation, &server, [&server] { return server.state(); }, this));
}

}  // namespace tarvik
