#pragma once
// Base64 (standard alphabet, padded), as database files travel between server and application.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::server {

std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// Nothing when the text is not well-formed Base64 (line breaks are allowed).
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace kv::server
