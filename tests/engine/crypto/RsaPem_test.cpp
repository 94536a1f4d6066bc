// A key pair that raw RSA values are made with: the private power undone by the public one, PEM
// texts read back (the public one by the openssl command line too), and decimal texts.

#include "engine/crypto/Rsa.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/ByteTestSupport.h"
#include "engine/Errors.h"
#include "engine/crypto/CryptoError.h"

namespace engine {
namespace {

using testing::FromHex;
using testing::Hex;

TEST(RsaPrivateKeyPem, ThePublicPowerUndoesThePrivateOne) {
  const auto pair = RsaPrivateKey::Generate(1024);
  const auto pub = pair.PublicParameters();
  const auto m = FromHex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
  const auto c = pair.PrivatePower(m);
  // Both sides are numbers without leading zero bytes, so the hex texts compare directly. The
  // message must stay below the modulus, or the powers would give back only its remainder.
  EXPECT_EQ(Hex(ModPow(c, pub.exponent, pub.modulus)), Hex(m));
  EXPECT_EQ(Hex(pub.exponent), "010001");
  EXPECT_FALSE(pair.PrivateExponent().empty());
  // The modulus itself is the first value out of range; the largest one accepted is n - 1, which
  // the next test uses.
  EXPECT_THROW((void)pair.PrivatePower(pub.modulus), ArgumentOutOfRangeError);
}

TEST(RsaPrivateKeyPem, ThePrivatePowerIsThePlainPowerOfTheExponent) {
  // The key's own raw operation against m^d mod n computed as a plain power.
  const auto pair = RsaPrivateKey::Generate(1024);
  const auto n = pair.PublicParameters().modulus;
  auto below = n;
  // An odd number ends in a byte of at least 1, so this subtraction never has to borrow from the
  // byte before.
  below.back() -= 1;  // n is odd: n - 1
  // Zero comes as no bytes and as one zero byte, and 2 with leading zeros, so the input's form
  // must not matter. For n - 1 the answer is n - 1 again, since it is -1 modulo n and the exponent
  // is odd.
  for (const auto& m : {Bytes{}, Bytes{0}, Bytes{1}, Bytes{0, 0, 2}, FromHex("0123456789abcdef"), below}) {
    EXPECT_EQ(Hex(pair.PrivatePower(m)), Hex(ModPow(m, pair.PrivateExponent(), n))) << Hex(m);
  }
}

TEST(RsaPrivateKeyPem, PemTextsReadBackToTheSameKey) {
  const auto pair = RsaPrivateKey::Generate(1024);
  const auto again = RsaPrivateKey::FromPrivatePem(pair.ToPrivatePem());
  EXPECT_EQ(again.PublicParameters().modulus, pair.PublicParameters().modulus);
  EXPECT_EQ(again.PrivateExponent(), pair.PrivateExponent());
  const auto pem = pair.ToPublicPem();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
}

TEST(RsaPrivateKeyPem, TheOpensslCommandLineReadsThePublicPem) {
  const auto pair = RsaPrivateKey::Generate(1024);
  testing::TemporaryFolder folder;
  const auto path = (folder.Path() / "pub.pem").string();
  // The unnamed stream is closed at the end of this statement, so the whole text is in the file
  // before openssl opens it.
  std::ofstream(path) << pair.ToPublicPem();
  const std::string command = "openssl rsa -pubin -in '" + path + "' -noout -modulus 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // Room for "Modulus=", the 256 hex digits of a 1024-bit key and the newline. A 4096-bit key has
  // 1024 digits and would be cut short.
  char line[1024] = {};
  const bool read = fgets(line, sizeof line, pipe) != nullptr;
  // Closed before the result is asserted, so a failed read still ends the child process properly.
  pclose(pipe);
  // popen starts a shell, which succeeds even when openssl is absent; that shows up only here, as
  // no output.
  ASSERT_TRUE(read) << "openssl is part of the machine set-up";
  std::string modulus(line);
  while (!modulus.empty() && (modulus.back() == '\n' || modulus.back() == '\r')) modulus.pop_back();
  std::string expected = Hex(pair.PublicParameters().modulus);
  // openssl prints upper-case digits, Hex lower-case ones. The cast matters because toupper is
  // undefined for negative values.
  for (auto& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(modulus, "Modulus=" + expected);
}

TEST(RsaPrivateKeyPem, TextsThatAreNoPrivateKeyAreRefused) {
  EXPECT_THROW((void)RsaPrivateKey::FromPrivatePem("not a key"), CryptoError);
  EXPECT_THROW((void)RsaPrivateKey::FromPrivatePem(RsaPrivateKey::Generate(1024).ToPublicPem()), CryptoError);
  EXPECT_THROW((void)RsaPrivateKey::Generate(512), ArgumentOutOfRangeError);
}

TEST(BigEndianToDecimal, MatchesThePythonValues) {
  // python3 -c "print(2**248-1, 0x0100)"
  EXPECT_EQ(BigEndianToDecimal(FromHex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff")),
            "452312848583266388373324160190187140051835877600158453279131187530910662655");
  EXPECT_EQ(BigEndianToDecimal(FromHex("0100")), "256");
  EXPECT_EQ(BigEndianToDecimal({}), "0");
  // The round trip gives the same bytes only because the first one is not zero: a number does not
  // keep leading zero bytes.
  EXPECT_EQ(Hex(DecimalToBigEndian(BigEndianToDecimal(FromHex("0123456789abcdef")))), "0123456789abcdef");
}

}  // namespace
}  // namespace engine
