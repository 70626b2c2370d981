# Debian's civetweb ships no pkg-config or CMake file: find the header and library by hand.
# Civetweb_HAS_BASE64_ENCODE tells whether the civetweb found exports mg_base64_encode (1.16 and
# later do, Debian's 1.15 does not): its header declares it with the signature below and a program
# that calls it links. Where it does not, web/ defines the function itself.
find_path(CIVETWEB_INCLUDE_DIR civetweb.h)
find_library(CIVETWEB_LIBRARY NAMES civetweb)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Civetweb DEFAULT_MSG CIVETWEB_LIBRARY CIVETWEB_INCLUDE_DIR)
if(Civetweb_FOUND AND NOT TARGET Civetweb::civetweb)
  add_library(Civetweb::civetweb UNKNOWN IMPORTED)
  set_target_properties(Civetweb::civetweb PROPERTIES IMPORTED_LOCATION "${CIVETWEB_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${CIVETWEB_INCLUDE_DIR}")
endif()
if(Civetweb_FOUND)
  include(CheckCXXSourceCompiles)
  include(CMakePushCheckState)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_INCLUDES ${CIVETWEB_INCLUDE_DIR})
  set(CMAKE_REQUIRED_LIBRARIES ${CIVETWEB_LIBRARY})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles([[
#include <civetweb.h>
#include <cstddef>
int main() {
    int (*encode)(const unsigned char*, size_t, char*, size_t*) = &mg_base64_encode;
    char out[8];
    size_t length = sizeof(out);
    return encode(reinterpret_cast<const unsigned char*>("x"), 1, out, &length) == -1 ? 0 : 1;
}
]] Civetweb_HAS_BASE64_ENCODE)
  cmake_pop_check_state()
endif()
mark_as_advanced(CIVETWEB_INCLUDE_DIR CIVETWEB_LIBRARY)
