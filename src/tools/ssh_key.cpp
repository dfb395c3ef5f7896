#include "tools/ssh_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "core/text.h"
#include "core/unicode.h"
#include "tools/bcrypt_pbkdf.h"

namespace qv {
namespace ssh_key_detail {
namespace {

constexpr std::string_view kMagic{"openssh-key-v1\0", 15};  // with its NUL
constexpr std::size_t kSaltBytes = 16;
constexpr std::uint32_t kKdfRounds = 16;
constexpr std::size_t kAesKeyBytes = 32;
constexpr std::size_t kAesIvBytes = 16;
constexpr std::size_t kArmourLine = 70;
constexpr int kRsaBits = 4096;

// A buffer of secrets, cleared when it goes.
struct SecretBytes {
    std::string bytes;
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

template <class T>
void wipe(T& bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size() * sizeof(bytes[0]));
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The first error of OpenSSL's queue for this thread, as OpenSSL words it.
Error openssl_error(std::string_view what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return Error(std::string(what));
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof(text));
    return Error(text).context(std::string(what));
}

// SSH wire encoding (RFC 4251).
void put_u32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}
void put_string(std::string& out, std::string_view s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}
void put_string(std::string& out, std::span<const std::uint8_t> s) {
    put_string(out, std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}
// A non-negative mpint: no leading zero bytes, one zero byte added when the
// top bit is set, and zero as the empty string.
void put_mpint(std::string& out, std::span<const std::uint8_t> magnitude) {
    std::size_t start = 0;
    while (start < magnitude.size() && magnitude[start] == 0) ++start;
    const auto digits = magnitude.subspan(start);
    const bool pad = !digits.empty() && (digits[0] & 0x80) != 0;
    put_u32(out, static_cast<std::uint32_t>(digits.size() + (pad ? 1 : 0)));
    if (pad) out += '\0';
    out.append(reinterpret_cast<const char*>(digits.data()), digits.size());
}

constexpr std::string_view algorithm_name(const KeyMaterial& key) {
    return std::holds_alternative<Ed25519Key>(key) ? "ssh-ed25519" : "ssh-rsa";
}

// The key's private fields in the format's order, then the comment.
void put_private_fields(std::string& out, const KeyMaterial& key, std::string_view comment) {
    if (const auto* ed = std::get_if<Ed25519Key>(&key)) {
        put_string(out, "ssh-ed25519");
        put_string(out, ed->public_key);
        std::array<std::uint8_t, 64> secret{};
        std::copy(ed->seed.begin(), ed->seed.end(), secret.begin());
        std::copy(ed->public_key.begin(), ed->public_key.end(), secret.begin() + 32);
        put_string(out, secret);
        wipe(secret);
    } else {
        const auto& rsa = std::get<RsaKey>(key);
        put_string(out, "ssh-rsa");
        put_mpint(out, rsa.n);
        put_mpint(out, rsa.e);
        put_mpint(out, rsa.d);
        put_mpint(out, rsa.iqmp);
        put_mpint(out, rsa.p);
        put_mpint(out, rsa.q);
    }
    put_string(out, comment);
}

Result<std::uint32_t> random_u32(const RandomSource& random) {
    std::array<std::uint8_t, 4> b{};
    if (auto r = random(b); !r) return fail(r.error());
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

Result<std::string> sha256(std::string_view data) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        return fail(openssl_error("SHA-256"));
    }
    return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

Result<void> aes256_ctr(std::string& data, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return fail(openssl_error("AES-256-CTR"));
    auto* bytes = reinterpret_cast<unsigned char*>(data.data());
    int len = 0;
    int final_len = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes, &len, bytes, static_cast<int>(data.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes + len, &final_len) != 1 ||
        static_cast<std::size_t>(len + final_len) != data.size()) {
        return fail(openssl_error("AES-256-CTR"));
    }
    return {};
}

std::string armour(std::string_view container) {
    const std::string text = base64(container);
    std::string out = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (std::size_t at = 0; at < text.size(); at += kArmourLine) {
        out.append(text, at, kArmourLine);
        out += '\n';
    }
    out += "-----END OPENSSH PRIVATE KEY-----\n";
    return out;
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Result<KeyMaterial> make_ed25519(const RandomSource& random) {
    Ed25519Key key;
    if (auto r = random(key.seed); !r) return fail(r.error());
    Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.seed.data(), key.seed.size()));
    if (!pkey) return fail(openssl_error("Ed25519"));
    std::size_t size = key.public_key.size();
    if (EVP_PKEY_get_raw_public_key(pkey.get(), key.public_key.data(), &size) != 1 || size != 32) {
        return fail(openssl_error("Ed25519"));
    }
    return KeyMaterial(key);
}

Result<std::vector<std::uint8_t>> rsa_param(const EVP_PKEY* pkey, const char* name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &raw) != 1) return fail(openssl_error("RSA"));
    Bn bn(raw);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(BN_num_bytes(bn.get())));
    BN_bn2bin(bn.get(), out.data());
    return out;
}

Result<KeyMaterial> make_rsa() {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    Bn exponent(BN_new());
    if (!ctx || !exponent || BN_set_word(exponent.get(), RSA_F4) != 1 || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kRsaBits) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1) {
        return fail(openssl_error("RSA"));
    }
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &raw) != 1) return fail(openssl_error("RSA"));
    Pkey pkey(raw);
    if (EVP_PKEY_get_bits(pkey.get()) != kRsaBits) {
        return fail(std::string(tr("RSA: the modulus is not 4096 bits", "RSA: modulus tidak 4096 bit")));
    }
    RsaKey key;
    // OpenSSL's coefficient is q⁻¹ mod p, the iqmp of the SSH format.
    const std::pair<std::vector<std::uint8_t>*, const char*> fields[] = {
        {&key.n, OSSL_PKEY_PARAM_RSA_N},           {&key.e, OSSL_PKEY_PARAM_RSA_E},
        {&key.d, OSSL_PKEY_PARAM_RSA_D},           {&key.p, OSSL_PKEY_PARAM_RSA_FACTOR1},
        {&key.q, OSSL_PKEY_PARAM_RSA_FACTOR2},     {&key.iqmp, OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
    };
    for (const auto& [field, name] : fields) {
        auto value = rsa_param(pkey.get(), name);
        if (!value) return fail(value.error());
        *field = std::move(*value);
    }
    return KeyMaterial(std::move(key));
}

}  // namespace

Result<void> system_random(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const ssize_t n = ::getrandom(out.data(), out.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_error(errno, "getrandom"));
        }
        out = out.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}
std::string base64(std::string_view bytes) { return base64(as_bytes(bytes)); }

Result<KeyMaterial> make_key(KeyType type, const RandomSource& random) {
    return type == KeyType::Ed25519 ? make_ed25519(random) : make_rsa();
}

std::string public_key_blob(const KeyMaterial& key) {
    std::string blob;
    put_string(blob, algorithm_name(key));
    if (const auto* ed = std::get_if<Ed25519Key>(&key)) {
        put_string(blob, ed->public_key);
    } else {
        const auto& rsa = std::get<RsaKey>(key);
        put_mpint(blob, rsa.e);
        put_mpint(blob, rsa.n);
    }
    return blob;
}

Result<GeneratedKeyPair> encode_key_pair(const KeyMaterial& key, std::string_view comment,
                                         std::string_view passphrase, std::uint32_t check,
                                         const RandomSource& random) {
    const bool encrypted = !passphrase.empty();
    const std::string blob = public_key_blob(key);
    const std::string_view name = algorithm_name(key);

    GeneratedKeyPair pair;
    pair.key_type = std::holds_alternative<Ed25519Key>(key) ? KeyType::Ed25519 : KeyType::Rsa4096;
    pair.public_key = std::string(name) + " " + base64(blob);
    if (!comment.empty()) pair.public_key += " " + std::string(comment);
    auto digest = sha256(blob);
    if (!digest) return fail(digest.error());
    std::string fingerprint = base64(*digest);
    while (!fingerprint.empty() && fingerprint.back() == '=') fingerprint.pop_back();
    pair.fingerprint = "SHA256:" + fingerprint;

    std::array<std::uint8_t, kSaltBytes> salt{};
    if (encrypted) {
        auto fresh = random_u32(random);
        if (!fresh) return fail(fresh.error());
        check = *fresh;
        if (auto r = random(salt); !r) return fail(r.error());
    }

    SecretBytes section;
    put_u32(section.bytes, check);
    put_u32(section.bytes, check);
    put_private_fields(section.bytes, key, comment);
    const std::size_t block = encrypted ? 16 : 8;
    for (std::uint8_t pad = 1; section.bytes.size() % block != 0; ++pad) section.bytes += static_cast<char>(pad);

    std::string kdf_options;
    if (encrypted) {
        put_string(kdf_options, salt);
        put_u32(kdf_options, kKdfRounds);
        auto derived = bcrypt_pbkdf(as_bytes(passphrase), salt, kKdfRounds, kAesKeyBytes + kAesIvBytes);
        if (!derived) return fail(derived.error());
        const std::span<const std::uint8_t> key_iv(*derived);
        auto sealed = aes256_ctr(section.bytes, key_iv.first(kAesKeyBytes), key_iv.subspan(kAesKeyBytes));
        wipe(*derived);
        if (!sealed) return fail(sealed.error());
    }

    SecretBytes container;
    container.bytes = kMagic;
    put_string(container.bytes, encrypted ? "aes256-ctr" : "none");
    put_string(container.bytes, encrypted ? "bcrypt" : "none");
    put_string(container.bytes, kdf_options);
    put_u32(container.bytes, 1);
    put_string(container.bytes, blob);
    put_string(container.bytes, section.bytes);
    pair.private_key = armour(container.bytes);
    return pair;
}

}  // namespace ssh_key_detail

Result<GeneratedKeyPair> generate_key_pair(KeyType type, std::string comment, std::string passphrase) {
    using namespace ssh_key_detail;
    const RandomSource random = system_random;
    auto result = [&]() -> Result<GeneratedKeyPair> {
        auto check = random_u32(random);
        if (!check) return fail(check.error());
        auto key = make_key(type, random);
        if (!key) return fail(key.error());
        auto pair = encode_key_pair(*key, trim_white_space(comment), passphrase, *check, random);
        if (auto* ed = std::get_if<Ed25519Key>(&*key)) wipe(ed->seed);
        if (auto* rsa = std::get_if<RsaKey>(&*key)) {
            for (auto* secret : {&rsa->d, &rsa->p, &rsa->q, &rsa->iqmp}) wipe(*secret);
        }
        return pair;
    }();
    wipe(passphrase);
    return result;
}

void run_key_generation(KeyGenerationJob job) {
    auto outcome = generate_key_pair(job.key_type, std::move(job.comment), std::move(job.passphrase));
    if (job.slot) job.slot->put(std::move(outcome));
    if (job.repaint) job.repaint();
    job.slot.reset();
    job.repaint = nullptr;
}

}  // namespace qv
