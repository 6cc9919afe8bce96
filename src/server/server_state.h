#pragma once

namespace tarvik {

// The test server's service state as the server controller reports it.
enum class ServerState {
    idle,
    starting,
    running,
    error,
};

}  // namespace tarvik
