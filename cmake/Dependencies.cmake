# Imported targets for the Debian packages the program builds against.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(VULKAN REQUIRED IMPORTED_TARGET vulkan)
pkg_check_modules(GL REQUIRED IMPORTED_TARGET gl)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# libvterm: the terminal tests' and benchmarks' oracle, never linked into the program.
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
find_package(OpenSSL REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)

# Standalone Asio is header only and ships no pkg-config file.
add_library(qv_asio INTERFACE)
target_compile_definitions(qv_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(qv_asio INTERFACE Threads::Threads)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(qv_asio INTERFACE ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()

# The headers of a library the program loads when it first needs it
# (platform/shared_library.h) rather than linking it. Imported, so its
# headers are system headers to our warnings, in every copy of a target.
function(qv_headers_only name package)
  add_library(${name} INTERFACE IMPORTED)
  get_target_property(dirs ${package} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${dirs}")
endfunction()
qv_headers_only(qv_libsecret_headers PkgConfig::LIBSECRET)
qv_headers_only(qv_curl_headers PkgConfig::CURL)
