#pragma once

#include "platform/desktop_notifications.h"

#include <QString>

#include <stdexcept>
#include <vector>

namespace tarvik::testing {

// Keeps what would have appeared on the desktop; answers availability as told and refuses
// every notification when refusing.
class RecordingNotifications : public DesktopNotifications {
public:
    struct Shown {
        QString title;
        QString body;
    };

    QCoro::Task<bool> available() override {
        ++asked;
        co_return answering;
    }
    QCoro::Task<> show(QString title, QString body) override {
        if (refusing) {
            throw std::runtime_error("RecordingNotifications: refused");
        }
        shown.push_back({std::move(title), std::move(body)});
        co_return;
    }

    bool answering = true;
    bool refusing = false;
    int asked = 0;
    std::vector<Shown> shown;
};

}  // namespace tarvik::testing
