// The password of a client constructed without one (password None): the
// build setting PELLACOR_DEFAULT_PASSWORD, byte for byte. Its definition is
// a source that CMake writes when the build is configured
// (cmake/default_password.cmake).
#pragma once

#include <string_view>

namespace pellacor::client {

extern const std::string_view kDefaultPassword;

}  // namespace pellacor::client
