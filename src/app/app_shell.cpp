#include "app/app_shell.h"

#include "app/server_lifecycle_gate.h"
#include "app/tarvik_app.h"
#include "core/ui/title_bar.h"
#include "server/server_controller.h"

#include <QVBoxLayout>

namespace tarvik {

AppShell::AppShell(TarvikApp& app, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appShell"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TitleBar(QStringLiteral("Tarvik"), this));

    auto* home = new QWidget(this);
    home->setObjectName(QStringLiteral("homeScreen"));
    // The shell asks for the server controller at once: it exists from the first frame.
    ServerController& server = app.get<ServerController>();
    layout->addWidget(
        new ServerLifecycleGate(home, &server, [&server] { return server.state(); }, this), 1);
}

}  // namespace tarvik
