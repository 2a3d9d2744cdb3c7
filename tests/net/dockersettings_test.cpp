// Where the Docker Engine is, resolved from the environment and the docker command's files:
// fixture configuration directories with config.json and contexts.

#include "tarvimedic/net/dockersettings.hpp"

#include "support/files.hpp"
#include "support/scopedenvironment.hpp"
#include "tarvimedic/net/dockerclient.hpp"
#include "tarvimedic/util/sha256.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

using testing::HasSubstr;

// A context as the docker command stores it: contexts/meta/<digest>/meta.json and, when
// given, contexts/tls/<digest>/docker/*.pem.
struct FixtureContext {
    // The context's name; its directories are keyed by sha256Hex of it, through metaFile and
    // tlsDir.
    std::string name;
    // Written as meta.json byte for byte. Some entries are deliberately truncated JSON or not an
    // object, so that the resolver's error paths can be reached.
    std::string meta;
    // Each name becomes a file under tlsDir holding placeholder text. The expectations compare
    // only the paths the resolver reports for these files.
    std::vector<std::string> tlsFiles;
};

// One context per behaviour. "client-only" has a certificate and key but no CA, "half-cert" a
// certificate without its key, "odd-skip" a SkipTLSVerify that is a string, "no-host" no docker
// endpoint, "broken" cut-off JSON and "list" an array.
const std::vector<FixtureContext> CONTEXTS = {
    {"remote",
     R"({"Name":"remote","Metadata":{},"Endpoints":{"docker":{"Host":"tcp://10.1.2.3:2376","SkipTLSVerify":false}}})",
     {"ca.pem", "cert.pem", "key.pem"}},
    {"desktop-linux",
     R"({"Name":"desktop-linux","Metadata":{"Description":"Docker Desktop"},"Endpoints":{"docker":{"Host":"unix:///home/u/.docker/desktop/docker.sock","SkipTLSVerify":false}}})",
     {}},
    {"insecure",
     R"({"Name":"insecure","Endpoints":{"docker":{"Host":"tcp://10.9.9.9:2376","SkipTLSVerify":true}}})",
     {}},
    {"client-only",
     R"({"Name":"client-only","Endpoints":{"docker":{"Host":"tcp://engine.example:2376"}}})",
     {"cert.pem", "key.pem"}},
    {"broken", R"({"Name":"broken","Endpoints":)", {}},
    {"no-host", R"({"Name":"no-host","Endpoints":{"kubernetes":{}}})", {}},
    {"half-cert",
     R"({"Name":"half-cert","Endpoints":{"docker":{"Host":"tcp://h:2376"}}})",
     {"cert.pem"}},
    {"odd-skip",
     R"({"Name":"odd-skip","Endpoints":{"docker":{"Host":"tcp://h:2376","SkipTLSVerify":"yes"}}})",
     {}},
    {"over-ssh",
     R"({"Name":"over-ssh","Endpoints":{"docker":{"Host":"ssh://admin@engine.example"}}})",
     {}},
    {"list", R"(["not", "an", "object"])", {}},
};

// Each test gets two fresh temporary directories. config is the Docker configuration directory
// holding every context of CONTEXTS, and home stays empty unless a test writes into it.
class DockerSettingsTest : public testing::Test {
protected:
    // Runs before every TEST_F, so each starts with all contexts present. config.json is left to
    // the cases to write or remove.
    void SetUp() override {
        for (const FixtureContext& context : CONTEXTS) {
            test::writeFile(metaFile(context.name), context.meta);
            for (const std::string& file : context.tlsFiles) {
                test::writeFile(tlsDir(context.name) + "/" + file, "PEM of " + file + "\n");
            }
        }
    }

    // Builds the path the resolver is expected to read. Origins and error messages are compared
    // against it, so the resolver must use the same digest layout. It also gives the path of names
    // that were never written, such as "ghost", which the missing-context errors must name.
    std::string metaFile(const std::string& name) const {
        return config.path() + "/contexts/meta/" + sha256Hex(name) + "/meta.json";
    }
    // The expected caFile, certFile and keyFile paths of a context are built from this directory.
    std::string tlsDir(const std::string& name) const {
        return config.path() + "/contexts/tls/" + sha256Hex(name) + "/docker";
    }
    std::string configFile() const { return config.path() + "/config.json"; }

    // The environment of a user whose configuration directory is the fixture, by DOCKER_CONFIG
    // or as the home directory's .docker.
    DockerEnvironment environment(bool throughHome = false) const {
        // Only one of the two fields is set, so the resolver has to find the configuration
        // directory from that one alone.
        DockerEnvironment env;
        if (throughHome) {
            env.home = home.path();
        } else {
            env.dockerConfig = config.path();
        }
        return env;
    }

    TempDirectory home;
    TempDirectory config;
};

// What a successful resolution should yield. Each entry of originParts must appear somewhere in
// settings.origin, and none needs to match it whole.
struct Expected {
    std::string host;
    std::vector<std::string> originParts;
    bool tls = false;
    // Defaults to on; only the SkipTLSVerify case expects it off.
    bool verifyEngine = true;
    std::vector<std::string> tlsFiles; // ca, cert, key: the file names expected, "" for none
};

// An address without TLS.
Expected plain(const std::string& host, const std::string& originPart) {
    // TLS off and verification on. tlsFiles is empty, so the loop skips the file-path check for
    // these results.
    return {host, {originPart}, false, true, {}};
}

// With expected absent, resolution must throw a DockerError whose message contains every
// errorParts entry. An empty dockerHost or dockerContext has to act as an unset variable, which
// the cases with "" rely on.
struct Case {
    std::string what;
    std::string dockerHost;
    std::string dockerContext;
    std::optional<std::string> configJson; // none: no config.json
    std::optional<Expected> expected;      // none: an error
    std::vector<std::string> errorParts;
};

TEST_F(DockerSettingsTest, ResolutionOrderAndFiles) {
    const std::string cfg = configFile();
    // No DOCKER_HOST and no context yields POSIX_DEFAULT_DOCKER_HOST. Even when config.json is
    // missing, the origin still names the path where it was looked for.
    const std::vector<Case> cases = {
        {"DOCKER_HOST wins over DOCKER_CONTEXT and the current context",
         "tcp://192.0.2.1:2375",
         "remote",
         R"({"currentContext":"desktop-linux"})",
         plain("tcp://192.0.2.1:2375", "DOCKER_HOST"),
         {}},
        {"DOCKER_CONTEXT wins over the current context",
         "",
         "remote",
         R"({"currentContext":"desktop-linux"})",
         Expected{"tcp://10.1.2.3:2376",
                  {"context \"remote\" from DOCKER_CONTEXT; endpoint in " + metaFile("remote")},
                  true,
                  true,
                  {"ca.pem", "cert.pem", "key.pem"}},
         {}},
        {"the current context of config.json",
         "",
         "",
         R"({"auths":{},"currentContext":"desktop-linux"})",
         plain("unix:///home/u/.docker/desktop/docker.sock",
               "context \"desktop-linux\" from currentContext in " + cfg + "; endpoint in " +
                   metaFile("desktop-linux")),
         {}},
        {"DOCKER_CONTEXT=default is the default address",
         "",
         "default",
         R"({"currentContext":"remote"})",
         plain(POSIX_DEFAULT_DOCKER_HOST,
               "the default address of context \"default\" from DOCKER_CONTEXT"),
         {}},
        {"currentContext default is the default address",
         "",
         "",
         R"({"currentContext":"default"})",
         plain(POSIX_DEFAULT_DOCKER_HOST,
               "the default address of context \"default\" from currentContext in " + cfg),
         {}},
        {"no config.json is the default address",
         "",
         "",
         std::nullopt,
         plain(POSIX_DEFAULT_DOCKER_HOST,
               "the default address; no DOCKER_HOST, DOCKER_CONTEXT or currentContext in " + cfg),
         {}},
        {"config.json without a current context",
         "",
         "",
         R"({"auths":{}})",
         plain(POSIX_DEFAULT_DOCKER_HOST, "the default address"),
         {}},
        {"an empty current context",
         "",
         "",
         R"({"currentContext":""})",
         plain(POSIX_DEFAULT_DOCKER_HOST, "the default address"),
         {}},
        {"SkipTLSVerify switches the engine's certificate checks off",
         "",
         "insecure",
         std::nullopt,
         Expected{"tcp://10.9.9.9:2376", {"context \"insecure\""}, true, false, {"", "", ""}},
         {}},
        {"a client certificate without a CA file checks against the system's CAs",
         "",
         "client-only",
         std::nullopt,
         Expected{"tcp://engine.example:2376",
                  {"context \"client-only\""},
                  true,
                  true,
                  {"", "cert.pem", "key.pem"}},
         {}},
        {"an ssh endpoint is resolved (the client refuses it)",
         "",
         "over-ssh",
         std::nullopt,
         plain("ssh://admin@engine.example", "context \"over-ssh\""),
         {}},
        {"a context that does not exist, from DOCKER_CONTEXT",
         "",
         "ghost",
         std::nullopt,
         std::nullopt,
         {"The Docker context \"ghost\" (from DOCKER_CONTEXT) does not exist: there is no " +
          metaFile("ghost")}},
        {"a context that does not exist, from config.json",
         "",
         "",
         R"({"currentContext":"ghost"})",
         std::nullopt,
         {"The Docker context \"ghost\" (from currentContext in " + cfg + ") does not exist",
          metaFile("ghost")}},
        {"broken config.json",
         "",
         "",
         R"({"currentContext":"remote",)",
         std::nullopt,
         {"Cannot use the Docker configuration file " + cfg + ": not valid JSON (at byte"}},
        {"config.json that holds no object",
         "",
         "",
         "[1,2]",
         std::nullopt,
         {"Cannot use the Docker configuration file " + cfg + ": it holds no JSON object"}},
        {"a current context that is not a text",
         "",
         "",
         R"({"currentContext":5})",
         std::nullopt,
         {"Cannot use the Docker configuration file " + cfg +
          ": its currentContext is not a text"}},
        {"broken meta.json",
         "",
         "broken",
         std::nullopt,
         std::nullopt,
         {
             "Cannot use the file of the Docker context \"broken\" (from DOCKER_CONTEXT) " +
                 metaFile("broken") + ": not valid JSON (at byte",
         }},
        {"meta.json that holds no object",
         "",
         "list",
         std::nullopt,
         std::nullopt,
         {metaFile("list") + ": it holds no JSON object"}},
        {"meta.json without a docker endpoint",
         "",
         "no-host",
         std::nullopt,
         std::nullopt,
         {metaFile("no-host") + ": it names no engine address (Endpoints.docker.Host)"}},
        {"SkipTLSVerify that is not a boolean",
         "",
         "odd-skip",
         std::nullopt,
         std::nullopt,
         {metaFile("odd-skip") + ": its Endpoints.docker.SkipTLSVerify is neither"}},
        {"a client certificate without its key",
         "",
         "half-cert",
         std::nullopt,
         std::nullopt,
         {"context \"half-cert\"", tlsDir("half-cert"), "cert.pem but no key.pem"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a file that does not exist returns false rather than throwing, so this is
        // harmless when the previous case wrote no config.json.
        std::filesystem::remove(configFile());
        if (c.configJson) {
            test::writeFile(configFile(), *c.configJson);
        }
        // environment() points DOCKER_CONFIG at the fixture; both variables are then overwritten
        // from the case.
        DockerEnvironment env = environment();
        env.dockerHost = c.dockerHost;
        env.dockerContext = c.dockerContext;
        try {
            const DockerSettings settings = resolveDockerSettings(env);
            // ASSERT returns from the whole test, so an unexpected success stops the remaining
            // cases too.
            ASSERT_TRUE(c.expected) << "no error; host " << settings.host;
            EXPECT_EQ(settings.host, c.expected->host);
            for (const std::string& part : c.expected->originParts) {
                EXPECT_THAT(settings.origin, HasSubstr(part));
            }
            EXPECT_EQ(settings.tls.enabled, c.expected->tls);
            EXPECT_EQ(settings.tls.verifyEngine, c.expected->verifyEngine);
            // An empty tlsFiles skips this check. {"", "", ""} instead demands that all three
            // paths be empty.
            if (!c.expected->tlsFiles.empty()) {
                const std::vector<std::string> files = {settings.tls.caFile, settings.tls.certFile,
                                                        settings.tls.keyFile};
                // Index i pairs caFile, certFile and keyFile with tlsFiles in that order, so a
                // non-empty tlsFiles must hold exactly three names.
                for (std::size_t i = 0; i < files.size(); ++i) {
                    const std::string& expectedName = c.expected->tlsFiles[i];
                    // Expected paths are built from c.dockerContext. File checks therefore only
                    // work for cases that name their context through DOCKER_CONTEXT.
                    EXPECT_EQ(files[i], expectedName.empty()
                                            ? ""
                                            : tlsDir(c.dockerContext) + "/" + expectedName);
                }
            }
        } catch (const DockerError& e) {
            // An error where success was expected also ends the test here.
            ASSERT_FALSE(c.expected) << "unexpected error: " << e.what();
            for (const std::string& part : c.errorParts) {
                EXPECT_THAT(e.what(), HasSubstr(part));
            }
        }
    }
}

TEST_F(DockerSettingsTest, ContextsLiveUnderTheDigestOfTheirName) {
    // The docker command's own layout, digest computed independently (sha256sum).
    EXPECT_EQ(metaFile("remote"),
              config.path() +
                  "/contexts/meta/b71199ebd070b36beab7317920c2c2f1d777df8d05e5527d8458fda57cb17a7a/"
                  "meta.json");
    // The origin must name the same digest-based path, so the resolver follows the docker
    // command's layout and not one of its own.
    DockerEnvironment env = environment();
    env.dockerContext = "remote";
    EXPECT_THAT(resolveDockerSettings(env).origin, HasSubstr(metaFile("remote")));
}

// Only home is set, so the configuration directory must come out as home/.docker. The contexts
// SetUp wrote under config are not seen here.
TEST_F(DockerSettingsTest, TheConfigurationDirectoryDefaultsToTheHomeDirectorysDocker) {
    test::writeFile(home.path() + "/.docker/config.json", R"({"currentContext":"remote"})");
    // The context is copied under home, since the fixture's copies live in the other directory.
    test::writeFile(home.path() + "/.docker/contexts/meta/" + sha256Hex("remote") + "/meta.json",
                    CONTEXTS[0].meta);
    const DockerSettings settings = resolveDockerSettings(environment(true));
    EXPECT_EQ(settings.host, "tcp://10.1.2.3:2376");
    // The origin names the config.json under home, showing where currentContext came from.
    EXPECT_THAT(settings.origin, HasSubstr(home.path() + "/.docker/config.json"));
}

TEST_F(DockerSettingsTest, AConfigurationFileThatCannotBeReadIsAnErrorNamingIt) {
    // A directory in config.json's place makes reading fail. The expected text is the system's
    // message for reading a directory, appended after the file's path.
    std::filesystem::create_directories(configFile());
    try {
        resolveDockerSettings(environment());
        // Reached only if nothing was thrown; FAIL returns from the test.
        FAIL() << "no error";
    } catch (const DockerError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot use the Docker configuration file " + configFile() +
                                        ": Is a directory"));
    }
}

// No host and no context means the default address. DOCKER_TLS_VERIFY=1 still turns TLS on, and
// without DOCKER_CERT_PATH the CA file is taken from the configuration directory.
TEST_F(DockerSettingsTest, TlsVariablesApplyOutsideNamedContexts) {
    DockerEnvironment env = environment();
    env.tlsVerify = "1";
    env.apiVersion = "1.40";
    const DockerSettings byDefault = resolveDockerSettings(env);
    EXPECT_TRUE(byDefault.tls.enabled);
    EXPECT_TRUE(byDefault.tls.verifyEngine);
    // The CA path is named even though SetUp writes no ca.pem at the configuration directory's top
    // level.
    EXPECT_EQ(byDefault.tls.caFile, config.path() + "/ca.pem");
    EXPECT_THAT(byDefault.tls.origin, HasSubstr("the Docker configuration directory"));
    EXPECT_EQ(byDefault.apiVersion, "1.40");

    // Holds a certificate and key but no ca.pem; the CA path is still expected below.
    const TempDirectory certs;
    test::writeFile(certs.path() + "/cert.pem", "CERT\n");
    test::writeFile(certs.path() + "/key.pem", "KEY\n");
    env.dockerHost = "tcp://10.0.0.5:2376";
    env.certPath = certs.path();
    // tlsVerify and apiVersion set above still apply. DOCKER_HOST now comes from the variable and
    // the certificates from DOCKER_CERT_PATH.
    const DockerSettings byHost = resolveDockerSettings(env);
    EXPECT_EQ(byHost.tls.caFile, certs.path() + "/ca.pem");
    EXPECT_EQ(byHost.tls.certFile, certs.path() + "/cert.pem");
    EXPECT_EQ(byHost.tls.keyFile, certs.path() + "/key.pem");
    // Here the TLS origin must equal the variable's name exactly, not merely contain it.
    EXPECT_EQ(byHost.tls.origin, "DOCKER_CERT_PATH");

    // A named context brings its own TLS material; the variables do not apply.
    env.dockerHost.clear();
    // desktop-linux has a unix socket and no TLS files, so TLS stays off despite
    // DOCKER_TLS_VERIFY=1 and DOCKER_CERT_PATH.
    env.dockerContext = "desktop-linux";
    EXPECT_FALSE(resolveDockerSettings(env).tls.enabled);
}

// As the docker command: the CA file is always named, the client certificate only when its
// files are there; one of the pair alone is an error naming the directory.
TEST_F(DockerSettingsTest, TlsVariablesNameAClientCertificateOnlyWhenItIsThere) {
    // This local Case hides the file-level Case inside this test.
    struct Case {
        std::string what;
        std::vector<std::string> files;
        bool certificate;
        std::string errorPart; // empty: no error
    };
    // The case with ca.pem and cert.pem shows that a CA file does not excuse a missing key.
    const std::vector<Case> cases = {
        {"none of the files", {}, false, ""},
        {"the CA file alone", {"ca.pem"}, false, ""},
        {"the certificate with its key", {"cert.pem", "key.pem"}, true, ""},
        {"the certificate without its key",
         {"ca.pem", "cert.pem"},
         false,
         "cert.pem but no key.pem"},
        {"the key without its certificate", {"key.pem"}, false, "key.pem but no cert.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory per case keeps one case's files out of the next.
        const TempDirectory certs;
        for (const std::string& file : c.files) {
            test::writeFile(certs.path() + "/" + file, "PEM\n");
        }
        DockerEnvironment env = environment();
        env.dockerHost = "tcp://10.0.0.5:2376";
        env.tlsVerify = "1";
        env.certPath = certs.path();
        try {
            const DockerSettings settings = resolveDockerSettings(env);
            // EXPECT rather than ASSERT, so the path checks still run and report alongside it.
            EXPECT_EQ(c.errorPart, "") << "no error";
            EXPECT_EQ(settings.tls.caFile, certs.path() + "/ca.pem");
            EXPECT_EQ(settings.tls.certFile, c.certificate ? certs.path() + "/cert.pem" : "");
            EXPECT_EQ(settings.tls.keyFile, c.certificate ? certs.path() + "/key.pem" : "");
        } catch (const DockerError& e) {
            EXPECT_NE(c.errorPart, "") << "unexpected error: " << e.what();
            // The message must name the certificate directory and which half of the pair is
            // missing.
            EXPECT_THAT(e.what(), HasSubstr("The TLS material of DOCKER_CERT_PATH in " +
                                            certs.path() + " has " + c.errorPart));
        }
    }
}

// Nothing is set but windows, which must give the named-pipe default address.
TEST(DockerSettingsWindows, TheDefaultIsTheNamedPipeAndPathsUseBackslashes) {
    DockerEnvironment env;
    env.windows = true;
    EXPECT_EQ(resolveDockerSettings(env).host, WINDOWS_DEFAULT_DOCKER_HOST);
    const TempDirectory profile;
    // A real directory without .docker, so the configuration path is only composed and reported,
    // never found.
    env.home = profile.path();
    // No such file: on Linux the backslashes are part of the name.
    EXPECT_THAT(resolveDockerSettings(env).origin,
                HasSubstr("currentContext in " + profile.path() + "\\.docker\\config.json"));
}

// ScopedEnvironment sets these variables for the scope of the test; fromProcess must copy each
// into its own field.
TEST(DockerSettingsEnvironment, ReadsTheDockerVariables) {
    const test::ScopedEnvironment scoped({{"DOCKER_HOST", "tcp://10.0.0.5:2376"},
                                          {"DOCKER_CONTEXT", "remote"},
                                          {"DOCKER_CONFIG", "/etc/docker-config"},
                                          {"DOCKER_TLS_VERIFY", "1"},
                                          {"DOCKER_CERT_PATH", "/etc/docker-certs"},
                                          {"DOCKER_API_VERSION", "1.40"},
                                          {"HOME", "/home/admin"}});
    const DockerEnvironment env = DockerEnvironment::fromProcess();
    EXPECT_EQ(env.dockerHost, "tcp://10.0.0.5:2376");
    EXPECT_EQ(env.dockerContext, "remote");
    EXPECT_EQ(env.dockerConfig, "/etc/docker-config");
    EXPECT_EQ(env.tlsVerify, "1");
    EXPECT_EQ(env.certPath, "/etc/docker-certs");
    EXPECT_EQ(env.apiVersion, "1.40");
    EXPECT_EQ(env.home, "/home/admin");
    // Reading the process environment is expected to leave windows off on the platform these tests
    // run on.
    EXPECT_FALSE(env.windows);
}

// Resolution succeeds for the ssh endpoint; DockerClient's constructor is what must throw. Its
// message quotes the address with its origin in parentheses, says ssh is not supported and names
// the schemes that are.
TEST_F(DockerSettingsTest, TheClientRefusesAnSshContextNamingItAndWhatWorks) {
    DockerEnvironment env = environment();
    env.dockerContext = "over-ssh";
    try {
        const DockerClient client(resolveDockerSettings(env));
        FAIL() << "no error";
    } catch (const DockerError& e) {
        EXPECT_THAT(e.what(), HasSubstr("ssh://admin@engine.example (context \"over-ssh\" from "
                                        "DOCKER_CONTEXT; endpoint in " +
                                        metaFile("over-ssh") + ")"));
        EXPECT_THAT(e.what(), HasSubstr("is not supported"));
        EXPECT_THAT(e.what(), HasSubstr("unix:// and tcp://"));
    }
}

} // namespace
} // namespace tarvimedic
