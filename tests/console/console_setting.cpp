// console_setting SECTION NAME VALUE: stores VALUE as text under
// HKEY_CURRENT_USER\Software\Zendrik\Rexx\SECTION in the settings store
// ($ZENDRIK_REGISTRY_DIR), for tests that set up a console.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/settings_store.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: console_setting SECTION NAME VALUE\n", stderr);
        return 2;
    }
    platform::SettingsKey key;
    std::string path = std::string("Software\\Zendrik\\Rexx\\") + argv[1];
    if (platform::create_key(platform::Hive::CurrentUser, path, &key) != platform::kErrorSuccess) return 1;
    std::string text(argv[3]);
    text.push_back('\0');
    return platform::set_value(key, argv[2], platform::kRegSz, text) == platform::kErrorSuccess ? 0 : 1;
}
