#pragma once
// The content hash of a presentation, by which a batch knows whether the deck
// it converted before is still the same: SHA-256 (OpenSSL), as lower-case hex.
#include <string>

namespace batch {

// The file's SHA-256 in 64 hex digits; empty with a reason when the file cannot
// be read.
std::string Sha256OfFile(const std::string& path, std::string& error);

} // namespace batch
