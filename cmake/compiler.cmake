# The C++ compiler that the module needs, checked so that a machine without
# one, or with one too old, gets one line that says what to install, instead
# of CMake's own errors, which name the variable CXX. pip's build backend
# (scikit-build-core) sets CXX, when it is not set, to the compiler that
# Python was built with (sysconfig's CXX, "g++" for most builds), so that
# variable names a compiler even on a machine that has none.
#
# The lowest versions are those of std::source_location (GCC 11) and of
# aggregates initialised from parentheses (Clang 16).
set(PELLACOR_MIN_GCC 11)
set(PELLACOR_MIN_CLANG 16)

# Stops the configuration with `problem` and what to install, as one line
# (a message that begins with a blank is not wrapped).
function(pellacor_compiler_error problem)
    message(FATAL_ERROR " ${problem}; install g++ ${PELLACOR_MIN_GCC} or later or clang++ ${PELLACOR_MIN_CLANG}"
                        " or later (Debian: apt-get install g++), or set CXX to one")
endfunction()

# Before project(): the compiler that CMake will look for must exist.
function(pellacor_require_compiler)
    if(DEFINED CMAKE_CXX_COMPILER)
        set(named "${CMAKE_CXX_COMPILER}")
        set(source "CMAKE_CXX_COMPILER")
    elseif(DEFINED ENV{CXX})
        set(named "$ENV{CXX}")
        set(source "CXX")
    else()
        # CMake's own search, where the same names come first.
        find_program(pellacor_found_compiler NAMES c++ g++ clang++ CC NO_CACHE)
        if(NOT pellacor_found_compiler)
            pellacor_compiler_error("No C++ compiler found")
        endif()
        return()
    endif()
    # CXX may start with a launcher ("ccache g++") or hold flags: its first
    # word is the program.
    separate_arguments(words UNIX_COMMAND "${named}")
    list(GET words 0 program)
    find_program(pellacor_found_compiler NAMES "${program}" NO_CACHE)
    if(NOT pellacor_found_compiler)
        pellacor_compiler_error("No C++ compiler found: ${source} is \"${named}\", which is not installed")
    endif()
endfunction()

# After project(): the compiler is recent enough. Others than GCC and Clang
# are left to their own errors.
function(pellacor_require_compiler_version)
    set(id "${CMAKE_CXX_COMPILER_ID}")
    set(version "${CMAKE_CXX_COMPILER_VERSION}")
    if((id STREQUAL "GNU" AND version VERSION_LESS PELLACOR_MIN_GCC) OR
       (id STREQUAL "Clang" AND version VERSION_LESS PELLACOR_MIN_CLANG))
        pellacor_compiler_error("The C++ compiler ${CMAKE_CXX_COMPILER} is ${id} ${version}, too old for pellacor")
    endif()
endfunction()
