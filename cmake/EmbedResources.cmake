# Writes OUTPUT: a C++ table of every file in DIR named "ID-name.ext" (.gif, .xml, .wav),
# each as a byte array, for media/Resources.cpp. Run by the build whenever a file changes.
file(GLOB files "${DIR}/*")
list(SORT files)
set(arrays "")
set(rows "")
set(index 0)
foreach(path IN LISTS files)
  get_filename_component(name "${path}" NAME)
  if(NOT name MATCHES "^([0-9]+)-[A-Za-z0-9_.-]+\\.(gif|xml|wav)$")
    continue()
  endif()
  set(id "${CMAKE_MATCH_1}")
  set(ext "${CMAKE_MATCH_2}")
  if(ext STREQUAL "gif")
    set(type "ResourceType::Gif")
  elseif(ext STREQUAL "xml")
    set(type "ResourceType::Xml")
  else()
    set(type "ResourceType::Wave")
  endif()
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "// ${name}\nconst uint8_t kData${index}[] = {\n${bytes}0};\n")
  string(APPEND rows "    {${type}, ${id}, kData${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(content "// Generated from media/resources by cmake/EmbedResources.cmake; do not edit.
#include \"media/Resources.h\"

namespace zavrik {
namespace {
${arrays}}  // namespace

const EmbeddedResource kEmbeddedResources[] = {
${rows}    {ResourceType::Gif, 0, nullptr, 0},
};
const size_t kEmbeddedResourceCount = ${index};

}  // namespace zavrik
")
# Rewritten only when it changed, so a touched but equal file rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
