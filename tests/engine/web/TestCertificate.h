#pragma once
// A self-signed certificate for 127.0.0.1 and localhost (valid 2000 to 2100) and its P-256 key, for
// TLS servers that tests run on loopback. Made with the openssl command line:
//   openssl req -new -key key.pem -subj "/CN=127.0.0.1" -out r.csr
//   openssl ca -batch -selfsign -keyfile key.pem -in r.csr -startdate 20000101000000Z
//     -enddate 21000101000000Z -extensions ext (basicConstraints = critical,CA:TRUE;
//     subjectAltName = IP:127.0.0.1,DNS:localhost)

namespace engine::testing {

inline constexpr const char* kTestKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg3hJg1fxf5dYhmw0H\n"
    "jpKPK8lbd6k8Jqu82vHJl1oMCROhRANCAAQpuSRErVJMlcietIvrSw3mTdrlrJw9\n"
    "Qe3PSlhXRz++gO8LVaH2RB04lscK67nLye6z2TKmP6Re98po0OhXGBHU\n"
    "-----END PRIVATE KEY-----\n";

inline constexpr const char* kTestCertificateBase64 =
    "MIIBZzCCAQ2gAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w"
    "LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM"
    "CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABCm5JEStUkyVyJ60"
    "i+tLDeZN2uWsnD1B7c9KWFdHP76A7wtVofZEHTiWxwrrucvJ7rPZMqY/pF73ymjQ"
    "6FcYEdSjTjBMMA8GA1UdEwEB/wQFMAMBAf8wGgYDVR0RBBMwEYcEfwAAAYIJbG9j"
    "YWxob3N0MB0GA1UdDgQWBBR6pEx0Vzp6Qfy0ActQK/+hER9IzDAKBggqhkjOPQQD"
    "AgNIADBFAiEAuRmv3HcUfa4PhP5nnPpc7TCjuP6aldKyR70jtVK990gCIFy+Z7J0"
    "ZI/ZxV1PSLjGB5JHakqNS9ZANvqvw77fRhiG";

inline constexpr const char* kTestCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBZzCCAQ2gAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w\n"
    "LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM\n"
    "CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABCm5JEStUkyVyJ60\n"
    "i+tLDeZN2uWsnD1B7c9KWFdHP76A7wtVofZEHTiWxwrrucvJ7rPZMqY/pF73ymjQ\n"
    "6FcYEdSjTjBMMA8GA1UdEwEB/wQFMAMBAf8wGgYDVR0RBBMwEYcEfwAAAYIJbG9j\n"
    "YWxob3N0MB0GA1UdDgQWBBR6pEx0Vzp6Qfy0ActQK/+hER9IzDAKBggqhkjOPQQD\n"
    "AgNIADBFAiEAuRmv3HcUfa4PhP5nnPpc7TCjuP6aldKyR70jtVK990gCIFy+Z7J0\n"
    "ZI/ZxV1PSLjGB5JHakqNS9ZANvqvw77fRhiG\n"
    "-----END CERTIFICATE-----\n";

}  // namespace engine::testing
