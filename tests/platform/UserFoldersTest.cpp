// The home and data folders: the variables when they are usable, the account's
// home folder otherwise.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/UserFolders.h"

namespace {

// Sets (or, with none, removes) a variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::string AccountHome()
{
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

} // namespace

TEST(UserFolders, HomeAndDataFolderFollowTheVariablesOnlyWhenTheyAreUsable)
{
    ASSERT_FALSE(AccountHome().empty());
    struct Case {
        std::optional<std::string> home;
        std::optional<std::string> dataHome;
        std::string expectedHome;
        std::string expectedData;
    };
    const Case cases[] = {
        {"/srv/someone", std::nullopt, "/srv/someone", "/srv/someone/.local/share"},
        {"", std::nullopt, AccountHome(), AccountHome() + "/.local/share"},
        {std::nullopt, "/data/", AccountHome(), "/data"},
        {"/srv/someone", "relative/data", "/srv/someone", "/srv/someone/.local/share"},
        {"/srv/someone", "", "/srv/someone", "/srv/someone/.local/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home.value_or("(unset)") + " " + c.dataHome.value_or("(unset)"));
        ScopedVariable home("HOME", c.home);
        ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(platform::HomeFolder(), c.expectedHome);
        EXPECT_EQ(platform::DataHomeFolder(), c.expectedData);
    }
}
