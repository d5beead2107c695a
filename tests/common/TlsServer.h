#pragma once

// What the tests of https need: a PEM file in a folder of its own, and a
// small server on 127.0.0.1 (the demo marketplace's server, so TLS is the
// same) with the test's own routes. Header only.

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "demo/DemoServer.h"
#include "demo/DemoTls.h"
#include "net/TransportSettings.h"

namespace vekt::testing {

// PEM text written to a file that lives as long as the object.
class PemFile {
public:
    explicit PemFile(const std::string& pem) {
        if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
        path_ = dir_.filePath("ca.pem").toStdString();
        std::ofstream(path_, std::ios::binary) << pem;
    }
    const std::string& Path() const { return path_; }

private:
    QTemporaryDir dir_;
    std::string path_;
};

// The test authority every https test trusts, made once per program.
inline const demo::TestCertificateAuthority& TestAuthority() {
    static const demo::TestCertificateAuthority authority("Vekt test CA");
    return authority;
}
inline const std::string& TestAuthorityFile() {
    static const PemFile file(TestAuthority().CertificatePem());
    return file.Path();
}

// Transport settings that trust the test authority beside the system.
inline TransportSettings TrustingTestAuthority() {
    TransportSettings settings;
    settings.caBundle = TestAuthorityFile();
    return settings;
}

// A server on 127.0.0.1 with the routes `setUp` gives it: over TLS with
// `identity`, or plain HTTP without one.
class TestServer {
public:
    using SetUp = std::function<void(demo::DemoServer&)>;
    TestServer(const demo::TlsIdentity* identity, const SetUp& setUp) {
        if (identity) server_.ServeTls(*identity);
        server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
        setUp(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TestServer() {
        server_.stop();
        thread_.join();
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return port_; }
    // "https://<host>:<port>" (or http:// for a plain server).
    std::string Base(const std::string& host) const {
        return std::string(server_.Tls() ? "https" : "http") + "://" + host + ":" +
               std::to_string(port_);
    }
    demo::DemoServer& Server() { return server_; }

private:
    demo::DemoServer server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace vekt::testing
