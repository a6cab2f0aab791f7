/*
 * Converts between raw bytes and padded Base64 text using OpenSSL's block functions, with decoding
 * refusing malformed text itself.
 */
#include "builder/base64.h"

#include <openssl/evp.h>

namespace kv::server {

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
  // The extra byte holds the NUL that EVP_EncodeBlock writes after the text; the resize to n drops
  // it again.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c == '\n' || c == '\r') continue;
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=';
    if (!ok) return std::nullopt;
    clean += c;
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  const auto pad = clean.find('=');
  // Padding may stand only in the last two places, with nothing but "=" after it.
  if (pad != std::string::npos && (pad < clean.size() - 2 || clean.find_first_not_of('=', pad) != std::string::npos))
    return std::nullopt;
  std::vector<std::uint8_t> out(clean.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  size_t padding = 0;
  if (!clean.empty() && clean.back() == '=') padding = clean.size() >= 2 && clean[clean.size() - 2] == '=' ? 2 : 1;
  // EVP_DecodeBlock counts padding as zero bytes: "QQ==" gives n = 3, and taking off 2 leaves one
  // byte.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace kv::server
