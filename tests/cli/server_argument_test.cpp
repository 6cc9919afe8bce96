#include "cli/server_argument.h"
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(ServerArgument, AddressesAsPeoplePasteThemAndNames) {
    const struct {
        const char* text;
        const char* host;  // nullptr: a name
        int port;
    } cases[] = {
        {"http://10.77.0.2:52520", "10.77.0.2", 52520},  // as the server screen shows it
        {"http://10.77.0.2:52521/", "10.77.0.2", 52521},
        {"HTTP://nas.local", "nas.local", 52520},
        {"http://10.77.0.2", "10.77.0.2", 52520},
        {"http://[fe80::1]:52522", "fe80::1", 52522},
        {" 10.77.0.2 ", "10.77.0.2", 52520},
        {"10.77.0.2:52523", "10.77.0.2", 52523},
        {"nas.local:52520", "nas.local", 52520},
        {"[::1]:52524", "::1", 52524},
        {"[::1]", "::1", 52520},
        {"::1", "::1", 52520},
        {"fe80::1", "fe80::1", 52520},
        {"Den", nullptr, 0},
        {"Tarvik on linux", nullptr, 0},
        {"Küche", nullptr, 0},
    };
    for (const auto& c : cases) {
        const ServerArgument argument = parseServerArgument(QString::fromUtf8(c.text));
        if (c.host == nullptr) {
            EXPECT_FALSE(argument.address) << c.text;
            EXPECT_EQ(argument.name, QString::fromUtf8(c.text).trimmed()) << c.text;
            continue;
        }
        ASSERT_TRUE(argument.address) << c.text;
        EXPECT_EQ(argument.address->host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(argument.address->port, c.port) << c.text;
        EXPECT_EQ(argument.address->baseUrl().isEmpty(), false) << c.text;
    }
}

TEST(ServerArgument, OtherSchemesAndBrokenAddressesGetASentence) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"https://10.77.0.2:52520",
         "Tarvik servers answer plain http://, not https://: give "
         "http://HOST:PORT"},
        {"ftp://nas", "Tarvik servers answer plain http://, not ftp://: give http://HOST:PORT"},
        {"http://10.77.0.2:52520/api/info",
         "SERVER must be http://HOST[:PORT], HOST:PORT or a server's name"},
        {"http://:52520", "SERVER must be http://HOST[:PORT], HOST:PORT or a server's name"},
        {"10.77.0.2:0", "Enter a port between 1 and 65535."},
        {"10.77.0.2:port", "Enter a port between 1 and 65535."},
    };
    for (const auto& c : cases) {
        try {
            parseServerArgument(QString::fromUtf8(c.text));
            ADD_FAILURE() << c.text << " was taken";
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.text;
        }
    }
}

}  // namespace
}  // namespace tarvik
