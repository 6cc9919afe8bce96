#include "core/lazy_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

struct Journal {
    std::vector<std::string> events;
};

template <int N>
struct Controller {
    explicit Controller(Journal& j) : journal(j) { journal.events.push_back("make " + name()); }
    ~Controller() { journal.events.push_back("drop " + name()); }
    static std::string name() { return "c" + std::to_string(N); }
    Journal& journal;
};

TEST(LazyRegistry, CreatesOnFirstRequestOnceAndDropsNewestFirst) {
    Journal journal;
    {
        LazyRegistry registry;
        registry.provide<Controller<1>>([&] { return std::make_unique<Controller<1>>(journal); });
        registry.provide<Controller<2>>([&] { return std::make_unique<Controller<2>>(journal); });
        registry.provide<Controller<3>>([&] { return std::make_unique<Controller<3>>(journal); });
        EXPECT_TRUE(journal.events.empty());
        EXPECT_FALSE(registry.created<Controller<2>>());

        Controller<2>& first = registry.get<Controller<2>>();
        EXPECT_EQ(&first, &registry.get<Controller<2>>());
        registry.get<Controller<1>>();
        EXPECT_TRUE(registry.created<Controller<2>>());
        EXPECT_FALSE(registry.created<Controller<3>>());
    }
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"make c2", "make c1", "drop c1", "drop c2"}));
}

TEST(LazyRegistry, UnprovidedTypeIsAStateError) {
    LazyRegistry registry;
    EXPECT_THROW(registry.get<int>(), StateError);
}

}  // namespace
}  // namespace tarvik
