#pragma once
// The TSIG key the DNS tests give both sides, a DNS server and ours, and a
// second secret of the same key name for the refusals.

#include <string>

namespace lanbeam::test {

inline const std::string TEST_KEY_NAME = "lanbeam.";
inline const std::string TEST_KEY_SECRET = "c2VjcmV0LWtleS1mb3ItdGVzdHMtb25seS0wMTIzNDU2Nzg5";
inline const std::string OTHER_KEY_SECRET = "b3RoZXIta2V5LW9mLXRoZS1zYW1lLW5hbWUtMDEyMzQ1Njc4";

}  // namespace lanbeam::test
