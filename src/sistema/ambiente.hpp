#pragma once
// The process environment, cleaned before the webview is touched: no variable may open the
// webview to other processes, load code into it or weaken its sandbox.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qv::desktop {

// Whether the webview reads the variable in a way that changes what it runs or who reaches it.
// In automation mode the WebDriver service's own address stays.
bool is_webview_variable(std::string_view nome, bool automazione);

// The names removed, in the environment's order.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> clean_environment(bool automazione);

}  // namespace qv::desktop
