# Writes the source that defines pellacor::client::kDefaultPassword
# (src/client/default_password.hpp) from the value of the build setting
# PELLACOR_DEFAULT_PASSWORD. Every byte of the value goes into a C++ string
# literal as a hexadecimal escape, so the module gets the value byte for byte
# and no quote, backslash, semicolon, dollar or blank in it is ever read as
# C++, CMake or shell syntax. A carriage return, a line feed or a NUL cannot
# be sent on a protocol line, so a value holding one is refused here, when
# the build is configured, rather than by every login() at run time.
#
# The file is rewritten only when the value changes, so a new value rebuilds
# that one source and the links that use it.

function(pellacor_write_default_password value output)
    string(HEX "${value}" hex)
    if(hex MATCHES "^(..)*(0d|0a|00)")
        message(FATAL_ERROR "PELLACOR_DEFAULT_PASSWORD holds a carriage return, a line feed or a NUL "
            "character, which no protocol line can carry: choose a value without them")
    endif()
    string(REGEX REPLACE "(..)" "\\\\x\\1" PELLACOR_DEFAULT_PASSWORD_ESCAPED "${hex}")
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/default_password.cpp.in" "${output}" @ONLY)
endfunction()
