#pragma once
// Certificates for https servers on loopback: a test authority, a server certificate for
// 127.0.0.1 and localhost that it signed (with its P-256 key), and a self-signed certificate for
// the same names that no authority vouches for (with its key). All valid from 2000 to 2100. Made
// with the openssl command line: genpkey (EC P-256), req, and ca (-selfsign for the authority and
// the self-signed one; extensions CA:TRUE for the authority, serverAuth with subjectAltName
// IP:127.0.0.1, DNS:localhost for the others).

namespace vemlo::testing {

inline constexpr const char* kTestAuthorityPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBcjCCARegAwIBAgIBATAKBggqhkjOPQQDAjAfMR0wGwYDVQQDDBRWZW1sbyBU\n"
    "ZXN0IEF1dGhvcml0eTAgFw0wMDAxMDEwMDAwMDBaGA8yMTAwMDEwMTAwMDAwMFow\n"
    "HzEdMBsGA1UEAwwUVmVtbG8gVGVzdCBBdXRob3JpdHkwWTATBgcqhkjOPQIBBggq\n"
    "hkjOPQMBBwNCAAQeCN62BnnkHqz3Qy5riXCoszHp35JeskHFnrfx3QaJygsZrafv\n"
    "+ZOmajyKDBtoaxieiQU1u8gcnVN/unemiIaQo0IwQDAPBgNVHRMBAf8EBTADAQH/\n"
    "MA4GA1UdDwEB/wQEAwIBBjAdBgNVHQ4EFgQUgWAGxT6IvKPf0NmXAj11oaRnWhIw\n"
    "CgYIKoZIzj0EAwIDSQAwRgIhAKYfxzzT+BHbaV1bT/0pOqjU4AjUmUe4lXm6ZKTT\n"
    "PkdvAiEAoCTwDQqEY6vTieTUPYiev+DqxjVaw++LK57WM/bpnrA=\n"
    "-----END CERTIFICATE-----\n";

inline constexpr const char* kAuthoritySignedServerPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBuDCCAV2gAwIBAgIBAjAKBggqhkjOPQQDAjAfMR0wGwYDVQQDDBRWZW1sbyBU\n"
    "ZXN0IEF1dGhvcml0eTAgFw0wMDAxMDEwMDAwMDBaGA8yMTAwMDEwMTAwMDAwMFow\n"
    "FDESMBAGA1UEAwwJMTI3LjAuMC4xMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n"
    "O7o2ZKOywbK1EJ+sUKJJhY7PDkKt/XB0AIQxQWkq5jJ7ZTAYp4j3nmKzFKr22h1P\n"
    "Jp0fz3yQNBQVBB7Q/oVMHKOBkjCBjzAMBgNVHRMBAf8EAjAAMA4GA1UdDwEB/wQE\n"
    "AwIHgDATBgNVHSUEDDAKBggrBgEFBQcDATAaBgNVHREEEzARhwR/AAABgglsb2Nh\n"
    "bGhvc3QwHwYDVR0jBBgwFoAUgWAGxT6IvKPf0NmXAj11oaRnWhIwHQYDVR0OBBYE\n"
    "FJLj95M00diBevObBg7mb4wYfkHoMAoGCCqGSM49BAMCA0kAMEYCIQDrmhu35XsD\n"
    "T3xtPZK4UnddLq4IkjZhJqs9cTyeUbvkAQIhAJK7hFeXCIcfeSpi9n7zM0T2LFgE\n"
    "Ft3qoV+N/DxVBeWT\n"
    "-----END CERTIFICATE-----\n";

inline constexpr const char* kAuthoritySignedServerKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgMuekjy2S5uhYmxB2\n"
    "pBAqbg4Z5LeI7uXaekK+TlCTQnyhRANCAAQ7ujZko7LBsrUQn6xQokmFjs8OQq39\n"
    "cHQAhDFBaSrmMntlMBiniPeeYrMUqvbaHU8mnR/PfJA0FBUEHtD+hUwc\n"
    "-----END PRIVATE KEY-----\n";

inline constexpr const char* kSelfSignedServerPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBZDCCAQqgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w\n"
    "LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM\n"
    "CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABCTzrGkm5ynaFTAo\n"
    "MORaGJSXJU1lDdg5My0C31ftM3DZdeMu9k9UGWmSlUoxFCrekd6LIgsDIlRBqKgZ\n"
    "b147hdijSzBJMAwGA1UdEwEB/wQCMAAwGgYDVR0RBBMwEYcEfwAAAYIJbG9jYWxo\n"
    "b3N0MB0GA1UdDgQWBBTi7/jxACk7cCl4k7RqdbcmJlbWYDAKBggqhkjOPQQDAgNI\n"
    "ADBFAiBGzknqKYNLWNEVYZVT1mXKNhQHPUtfYguh/bH4IAD1gQIhALgUbJqTn76Q\n"
    "0VoZGlGYwmfyQf3mmGjZRI2B9nFBBjZ1\n"
    "-----END CERTIFICATE-----\n";

inline constexpr const char* kSelfSignedServerKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgPhH9UZwMVOe6aa36\n"
    "dyspRYbvokpKTHQHuRa3nkG/uv2hRANCAAQk86xpJucp2hUwKDDkWhiUlyVNZQ3Y\n"
    "OTMtAt9X7TNw2XXjLvZPVBlpkpVKMRQq3pHeiyILAyJUQaioGW9eO4XY\n"
    "-----END PRIVATE KEY-----\n";

}  // namespace vemlo::testing
