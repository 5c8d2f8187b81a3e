// SPDX-License-Identifier: BSD-3-Clause
// MD5 through OpenSSL's libcrypto (its EVP digest interface), loaded the first time a
// digest is asked for: only a stream joined from several encoders needs one, and
// linking the library would cost every start of the command (and of a host) its
// loading, about a millisecond, for the many conversions that never use it.
#include <openssl/evp.h>

#include <type_traits>

#include "platform/dynlib.h"
#include "platform/md5.h"

namespace vornek::platform {

namespace {

/// The library's name under OpenSSL 3, whose EVP digest entries are those used here.
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

/// The entries of libcrypto that a digest uses; all null when it cannot be loaded.
struct Crypto {
  decltype(&::EVP_MD_CTX_new) MdCtxNew = nullptr;
  decltype(&::EVP_MD_CTX_free) MdCtxFree = nullptr;
  decltype(&::EVP_md5) Md5 = nullptr;
  decltype(&::EVP_DigestInit_ex) DigestInit = nullptr;
  decltype(&::EVP_DigestUpdate) DigestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) DigestFinal = nullptr;

  bool Usable() const { return MdCtxNew && MdCtxFree && Md5 && DigestInit && DigestUpdate && DigestFinal; }
};

Crypto LoadCrypto() {
  DynamicLibrary library = DynamicLibrary::Load(kCryptoLibrary);
  Crypto crypto;
  if (!library) return crypto;
  const auto entry = [&library](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.Symbol(name));
  };
  entry(crypto.MdCtxNew, "EVP_MD_CTX_new");
  entry(crypto.MdCtxFree, "EVP_MD_CTX_free");
  entry(crypto.Md5, "EVP_md5");
  entry(crypto.DigestInit, "EVP_DigestInit_ex");
  entry(crypto.DigestUpdate, "EVP_DigestUpdate");
  entry(crypto.DigestFinal, "EVP_DigestFinal_ex");
  if (!crypto.Usable()) return {};
  library.Keep();  // its entries are used until the process ends
  return crypto;
}

/// libcrypto's entries, loaded once, by whichever thread asks first.
const Crypto& LibCrypto() {
  static const Crypto crypto = LoadCrypto();
  return crypto;
}

}  // namespace

struct Md5::State {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { LibCrypto().MdCtxFree(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context;
};

Md5::Md5() : state_(std::make_unique<State>()) {
  const Crypto& crypto = LibCrypto();
  if (!crypto.Usable()) return;  // no libcrypto: the object is false
  state_->context.reset(crypto.MdCtxNew());
  // A library built without MD5 (a FIPS-only configuration) refuses the digest here.
  if (state_->context && crypto.DigestInit(state_->context.get(), crypto.Md5(), nullptr) != 1)
    state_->context.reset();
}

Md5::~Md5() = default;
Md5::Md5(Md5&& other) noexcept = default;
Md5& Md5::operator=(Md5&& other) noexcept = default;

Md5::operator bool() const { return state_ && state_->context; }

void Md5::Update(const void* data, std::size_t size) {
  if (!*this || size == 0) return;
  if (LibCrypto().DigestUpdate(state_->context.get(), data, size) != 1) state_->context.reset();
}

std::optional<Md5::Digest> Md5::Finish() {
  if (!*this) return std::nullopt;
  Digest digest{};
  unsigned int length = 0;
  const bool ok = LibCrypto().DigestFinal(state_->context.get(), digest.data(), &length) == 1 &&
                  length == digest.size();
  state_->context.reset();
  if (!ok) return std::nullopt;
  return digest;
}

}  // namespace vornek::platform
