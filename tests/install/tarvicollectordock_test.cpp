// The container collector against a real Docker Engine: containers created from imported images,
// with host directories mounted for the configuration and the logs.

#include "tarvimedic/install/tarvicollectordock.hpp"

#include "support/engine.hpp"
#include "support/files.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/net/dockerclient.hpp"
#include "tarvimedic/pipeline/dockeraccess.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

namespace stdfs = std::filesystem;
using Names = std::vector<std::string>;
using testing::ElementsAre;
using testing::HasSubstr;

// The installation directory of the test images: collectible and other files, a node_modules
// directory, a link to a file inside it and a link that points outside it.
std::map<std::string, std::string> installationFiles(const std::string& version) {
    // The version text is the only part that varies between images, so copies from different
    // images can be told apart. The node_modules package and bin/tarvion are there to be left out
    // of the collectibles.
    return {
        {"usr/share/tarvi/version.txt", version},
        {"usr/share/tarvi/tarvi-services-config.yml", "logging.directory: /logs\n"},
        {"usr/share/tarvi/svx/wcs.nix.yml", "logs.path: /logs\n"},
        {"usr/share/tarvi/conf/web.config", "<web/>\n"},
        {"usr/share/tarvi/client/lumio.js", "lumio\n"},
        {"usr/share/tarvi/client/node_modules/pkg/package.yml", "name: pkg\n"},
        {"usr/share/tarvi/bin/tarvion", "#!/bin/sh\n"},
    };
}
// Link targets: an absolute path outside the installation, a relative one climbing out of it, and
// a relative one inside it. Only the last should survive extraction.
const std::map<std::string, std::string> INSTALLATION_LINKS = {
    {"usr/share/tarvi/passwd.yml", "/etc/passwd"},
    {"usr/share/tarvi/escape.yml", "../../../etc/passwd"},
    {"usr/share/tarvi/linked.yml", "svx/wcs.nix.yml"},
};

// Only the output channel is captured; warnings and errors are not recorded here.
struct Captured {
    std::shared_ptr<IOManager> io = std::make_shared<IOManager>();
    Names lines;
    Captured() {
        io->output = [this](const std::string& m) { lines.push_back(m); };
    }
};

// Keeps item order, so ElementsAre also checks the order in which the collector emits its items.
Names keys(const CollectedItems& items) {
    Names k;
    for (const auto& item : items) {
        k.push_back(item.first);
    }
    return k;
}

// Returns the first item with that key. A missing key throws, so the test fails with a message
// instead of reading nothing.
const Json& valueAt(const CollectedItems& items, const std::string& key) {
    for (const auto& [path, value] : items) {
        if (path == key) {
            return value;
        }
    }
    throw std::runtime_error("no item " + key);
}

// Paths relative to `base`, sorted.
Names relativeTo(const Json& paths, const std::string& base) {
    // lexically_relative works on the text alone and never touches the disk; sorting removes the
    // dependence on extraction order.
    Names relative;
    for (const Json& path : paths) {
        relative.push_back(stdfs::path(path.get<std::string>()).lexically_relative(base).string());
    }
    std::sort(relative.begin(), relative.end());
    return relative;
}

class TarviCollectorDockTest : public test::EngineTest {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        // When the base skipped the test (for example, no engine) or already failed, no image is
        // imported.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Each test gets a freshly imported image holding the files and links above.
        image = engine.importImage(installationFiles("2.3 from the image\n"), INSTALLATION_LINKS);
    }

    // A host directory for /config holding `files`, and one for /logs holding server.log.
    struct HostDirs {
        std::string config;
        std::string logs;
    };
    // Every stem gets its own config and logs directories under the host temp dir, so cases never
    // share mounts.
    HostDirs hostDirs(const std::string& stem, const std::map<std::string, std::string>& files) {
        HostDirs dirs{host.path() + "/" + stem + "/config", host.path() + "/" + stem + "/logs"};
        stdfs::create_directories(dirs.config);
        for (const auto& [name, content] : files) {
            test::writeFile(dirs.config + "/" + name, content);
        }
        // The logs mount always holds one file, so the log directory exists whenever it is
        // mounted.
        test::writeFile(dirs.logs + "/server.log", "started\n");
        return dirs;
    }

    // The scratch directory receives the archive and the extracted copies; the third argument is
    // left null.
    TarviCollectorDock collector(Captured& captured, const std::string& osname = "posix") {
        return TarviCollectorDock(scratch.path(), std::make_shared<FileSystem>(osname), nullptr,
                                  captured.io, std::make_shared<DockerContainerAccess>());
    }

    std::string image;
    TempDirectory host{"tarvimedic-dockhost-"};
    TempDirectory scratch{"tarvimedic-dockscratch-"};
};

TEST(TarviCollectorDockKind, AnswersForTheDockerTypeOnly) {
    // Only the exact lowercase type name is accepted.
    EXPECT_TRUE(TarviCollectorDock::isItMe("docker"));
    EXPECT_FALSE(TarviCollectorDock::isItMe("local"));
    EXPECT_FALSE(TarviCollectorDock::isItMe("Docker"));
}

TEST(TarviCollectorDockKind, NoNamesIsBadInput) {
    Captured captured;
    TarviCollectorDock collector("/scratch", nullptr, nullptr, captured.io,
                                 std::make_shared<DockerContainerAccess>());
    // A default-constructed Locations and an empty list of names are both rejected before any
    // container is looked up.
    for (const Locations& names : {Locations(), Locations(Names{})}) {
        try {
            collector.collect(names);
            ADD_FAILURE() << "no error";
        } catch (const BadInputError& e) {
            EXPECT_STREQ(e.what(), "No Tarvion directories were specified!");
        }
    }
    EXPECT_TRUE(collector.data.empty());
}

// The mount map reads only "Mounts", "Source" and "Destination"; a later destination wins.
TEST(TarviCollectorDockKind, MountMapFromTheInspectDocument) {
    Captured captured;
    TarviCollectorDock collector("/scratch", nullptr, nullptr, captured.io,
                                 std::make_shared<DockerContainerAccess>());
    const Json document = Json::parse(R"({"Mounts": [
        {"Type": "bind", "Source": "/srv/a", "Destination": "/config"},
        {"Source": "/srv/logs", "Destination": "/logs", "RW": true},
        {"Source": "/srv/b", "Destination": "/config"}]})");
    // Extra members such as Type and RW are ignored, and the third entry's /config replaces
    // /srv/a.
    EXPECT_EQ(collector._findDockerMounts(document),
              (std::map<std::string, std::string>{{"/config", "/srv/b"}, {"/logs", "/srv/logs"}}));
    // Each shape lacks Mounts, has a null Mounts, lacks Destination or Source, or has a non-string
    // Source, and each must raise DockerMountsError.
    for (const char* broken : {R"({})", R"({"Mounts": null})", R"({"Mounts": [{"Source": "/a"}]})",
                               R"({"Mounts": [{"Destination": "/config"}]})",
                               R"({"Mounts": [{"Source": 1, "Destination": "/config"}]})"}) {
        SCOPED_TRACE(broken);
        EXPECT_THROW(collector._findDockerMounts(Json::parse(broken)), DockerMountsError);
    }
}

struct EdgeCase {
    std::string name;
    std::map<std::string, std::string> configFiles{}; // in the host's /config directory
    bool mountConfig = true;
    bool mountLogs = true;
    // When set, the host config directory is deleted after the container exists, so the mount is
    // listed but cannot be read.
    bool removeConfigDir = false;
    // When set, an unknown container name is placed before the real one.
    bool unknownFirst = false;
    std::string osname = "posix";
    // {name}, {missing}, {config} and {logs} stand for the container, the unknown name, and
    // the host's configuration and log directories.
    Names messages{};
    std::string error{}; // the BadInputError's message, or empty when the container is collected
    Names config{};      // file names in the host's configuration directory
};

std::string filled(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
        const std::string placeholder = "{" + name + "}";
        // The search resumes after the inserted value, so a value that happens to contain its own
        // placeholder is not replaced again. For example, "config directory {config} could not be
        // accessed" with config set to /h/case4/config becomes "config directory /h/case4/config
        // could not be accessed".
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size())) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

TEST_F(TarviCollectorDockTest, EdgeCases) {
    const std::string services = "tarvi-services-config.yml";
    // Each failing case expects the same final BadInputError after its own per-container messages.
    // A log setting must equal a mount destination exactly, so "/logs/" does not match "/logs".
    // Several files naming one mount give a single log directory. other.yml is neither a services
    // nor an svx file, so it is not listed. On "nt", the backslashed host path cannot be reached.
    const std::vector<EdgeCase> cases = {
        {.name = "unknown name first, then a good one",
         .configFiles = {{services, "logging.directory: /logs\n"}},
         .unknownFirst = true,
         .messages = {"No container named {missing} found, looking for other containers"},
         .config = {services}},
        {.name = "no /config mount",
         .configFiles = {{services, "logging.directory: /logs\n"}},
         .mountConfig = false,
         .messages = {"Error reading volume locations for container {name}, looking for other "
                      "containers"},
         .error = "No container's logs were successfully found!"},
        {.name = "no mounts at all",
         .mountConfig = false,
         .mountLogs = false,
         .messages = {"Error reading volume locations for container {name}, looking for other "
                      "containers"},
         .error = "No container's logs were successfully found!"},
        {.name = "configuration directory missing on the host",
         .configFiles = {{services, "logging.directory: /logs\n"}},
         .removeConfigDir = true,
         .messages = {"config directory {config} could not be accessed",
                      "Container {name} did not have any associated logging directories"},
         .error = "No container's logs were successfully found!"},
        {.name = "log setting with a trailing separator does not match the mount",
         .configFiles = {{services, "logging.directory: /logs/\n"}},
         .messages = {"No valid log redirections found in config file "
                      "\"{config}/tarvi-services-config.yml\"!",
                      "Container {name} did not have any associated logging directories"},
         .error = "No container's logs were successfully found!"},
        {.name = "log setting naming a path that is no mount",
         .configFiles = {{"wcs.nix.yml", "logs.path: /var/log/tarvi\n"}},
         .messages = {"No valid log redirections found in config file \"{config}/wcs.nix.yml\"!",
                      "Container {name} did not have any associated logging directories"},
         .error = "No container's logs were successfully found!"},
        {.name = "two files naming the same mount give one directory",
         .configFiles = {{"wcs.win.yml", "logs.path: /logs\n"},
                         {"wcs.nix.yml", "logs.path: /logs\n"},
                         {services, "logging.directory: /logs\n"},
                         {"other.yml", "logging.directory: /elsewhere\n"}},
         .config = {services, "wcs.nix.yml", "wcs.win.yml"}},
        {.name = "Windows host: the configuration directory with backslashes",
         .configFiles = {{services, "logging.directory: /logs\n"}},
         .osname = "nt",
         .messages = {"config directory {backslashed} could not be accessed",
                      "Container {name} did not have any associated logging directories"},
         .error = "No container's logs were successfully found!"},
    };
    int n = 0;
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stem per case keeps the host directories of earlier cases untouched.
        const std::string stem = "case" + std::to_string(++n);
        const HostDirs dirs = hostDirs(stem, c.configFiles);
        std::vector<std::string> mounts;
        if (c.mountConfig) {
            mounts.push_back(dirs.config + ":/config");
        }
        if (c.mountLogs) {
            mounts.push_back(dirs.logs + ":/logs");
        }
        // Unique names keep containers from other cases and runs from clashing.
        const std::string name = engine.uniqueName("edge");
        engine.createContainer(image, name, mounts);
        if (c.removeConfigDir) {
            stdfs::remove_all(dirs.config);
        }
        const std::string missing = engine.uniqueName("missing");
        Names names = {name};
        if (c.unknownFirst) {
            // The unknown name comes first, so its message must come before any message about the
            // real container.
            names.insert(names.begin(), missing);
        }
        std::string backslashed = dirs.config;
        // The expected message for the "nt" case shows the configuration directory with each slash
        // turned into a backslash.
        std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
        const std::map<std::string, std::string> values = {{"name", name},
                                                           {"missing", missing},
                                                           {"config", dirs.config},
                                                           {"backslashed", backslashed}};
        Names expectedMessages;
        for (const std::string& message : c.messages) {
            expectedMessages.push_back(filled(message, values));
        }

        Captured captured;
        TarviCollectorDock dock = collector(captured, c.osname);
        // On failure, the messages are still checked, and data must be empty, so nothing from a
        // failed run is kept.
        if (!c.error.empty()) {
            try {
                dock.collect(names);
                ADD_FAILURE() << "no error";
            } catch (const BadInputError& e) {
                EXPECT_EQ(e.what(), c.error);
            }
            EXPECT_EQ(captured.lines, expectedMessages);
            EXPECT_TRUE(dock.data.empty());
            continue;
        }
        const CollectedItems items = dock.collect(names);
        EXPECT_EQ(captured.lines, expectedMessages);
        // Item order: one collectibles item per container first, then the container pairs, the
        // configuration files and the log directories.
        EXPECT_THAT(keys(items), ElementsAre("files/collectibles/" + name, "container",
                                             "files/config", "files/logs"));
        const Json& pairs = valueAt(items, "container");
        ASSERT_EQ(pairs.size(), 1U);
        EXPECT_EQ(pairs[0][0], name);
        // The engine's inspect document gives the name with a leading slash.
        EXPECT_EQ(pairs[0][1]["Name"], "/" + name);
        Names config;
        for (const Json& path : valueAt(items, "files/config")) {
            EXPECT_EQ(stdfs::path(path.get<std::string>()).parent_path(), dirs.config);
            config.push_back(stdfs::path(path.get<std::string>()).filename());
        }
        // Configuration files come in this order: services first, then the svx files.
        EXPECT_EQ(config, c.config);
        EXPECT_EQ(valueAt(items, "files/logs"), Json::array({dirs.logs}));
        // mountMap stays public after collect and holds the mounts that were read.
        EXPECT_EQ(dock.mountMap.at("/config"), dirs.config);
    }
}

TEST_F(TarviCollectorDockTest, EachContainerKeepsItsOwnCopyOfTheInstallation) {
    const std::string otherImage =
        engine.importImage(installationFiles("9.9 from the other image\n"), INSTALLATION_LINKS);
    const HostDirs one =
        hostDirs("one", {{"tarvi-services-config.yml", "logging.directory: /logs\n"}});
    const HostDirs two = hostDirs("two", {{"wcs.nix.yml", "logs.path: /logs\n"}});
    const std::string c1 = engine.uniqueName("c1");
    const std::string c2 = engine.uniqueName("c2");
    engine.createContainer(image, c1, {one.config + ":/config", one.logs + ":/logs"});
    engine.createContainer(otherImage, c2, {two.config + ":/config", two.logs + ":/logs"});

    Captured captured;
    TarviCollectorDock dock = collector(captured);
    // The two containers come from different images and mount different host directories.
    const CollectedItems items = dock.collect(Names{c1, c2});

    EXPECT_EQ(captured.lines, Names{});
    EXPECT_THAT(keys(items), ElementsAre("files/collectibles/" + c1, "files/collectibles/" + c2,
                                         "container", "files/config", "files/logs"));
    // node_modules content, bin/tarvion and the two escaping links are absent from both copies.
    const Names expected = {
        "tarvi/client/lumio.js", "tarvi/conf/web.config",           "tarvi/linked.yml",
        "tarvi/svx/wcs.nix.yml", "tarvi/tarvi-services-config.yml", "tarvi/version.txt"};
    const Json& first = valueAt(items, "files/collectibles/" + c1);
    const Json& second = valueAt(items, "files/collectibles/" + c2);
    // Copies are numbered by each container's position in the call, starting at 1.
    const std::string firstDir = scratch.path() + "/container-1";
    const std::string secondDir = scratch.path() + "/container-2";
    EXPECT_EQ(relativeTo(first, firstDir), expected);
    EXPECT_EQ(relativeTo(second, secondDir), expected);
    EXPECT_EQ(test::readFile(firstDir + "/tarvi/version.txt"), "2.3 from the image\n");
    EXPECT_EQ(test::readFile(secondDir + "/tarvi/version.txt"), "9.9 from the other image\n");
    // The links that point outside the copy were not extracted; the one inside was.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(firstDir + "/tarvi/passwd.yml")));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(firstDir + "/tarvi/escape.yml")));
    EXPECT_EQ(stdfs::read_symlink(firstDir + "/tarvi/linked.yml"), "svx/wcs.nix.yml");
    // The copy of the second container replaced the first one's archive file.
    EXPECT_TRUE(stdfs::is_regular_file(scratch.path() + "/installArchive.tar"));

    const Json& pairs = valueAt(items, "container");
    ASSERT_EQ(pairs.size(), 2U);
    EXPECT_EQ(pairs[0][0], c1);
    EXPECT_EQ(pairs[1][0], c2);
    Names config;
    for (const Json& path : valueAt(items, "files/config")) {
        config.push_back(path.get<std::string>());
    }
    std::sort(config.begin(), config.end());
    EXPECT_EQ(config,
              (Names{one.config + "/tarvi-services-config.yml", two.config + "/wcs.nix.yml"}));
    Names logs = valueAt(items, "files/logs").get<Names>();
    std::sort(logs.begin(), logs.end());
    EXPECT_EQ(logs, (Names{one.logs, two.logs}));

    // A second call (a second run) collects anew: each item once, not the first call's too.
    const CollectedItems again = dock.collect(Names{c1, c2});
    EXPECT_THAT(keys(again), ElementsAre("files/collectibles/" + c1, "files/collectibles/" + c2,
                                         "container", "files/config", "files/logs"));
    EXPECT_EQ(dock.data, again);
    EXPECT_EQ(valueAt(again, "container").size(), 2U);
}

TEST_F(TarviCollectorDockTest, MissingInstallationDirectoryInTheContainerIsAnError) {
    // The image has no /usr/share/tarvi at all, so copying the installation out of the container
    // fails.
    const std::string bare = engine.importImage({{"opt/other/readme.txt", "no tarvi here\n"}});
    const HostDirs dirs =
        hostDirs("bare", {{"tarvi-services-config.yml", "logging.directory: /logs\n"}});
    const std::string name = engine.uniqueName("bare");
    engine.createContainer(bare, name, {dirs.config + ":/config", dirs.logs + ":/logs"});
    Captured captured;
    TarviCollectorDock dock = collector(captured);
    try {
        dock.collect(Names{name});
        ADD_FAILURE() << "no error";
    } catch (const ContainerPathNotFoundError& e) {
        // Only part of the missing path is checked, since the full message text is not pinned
        // here.
        EXPECT_THAT(e.what(), HasSubstr("usr"));
    }
}

TEST_F(TarviCollectorDockTest, StoredDocumentIsTheEnginesAndItsSecretsCanBeMasked) {
    const HostDirs dirs =
        hostDirs("env", {{"tarvi-services-config.yml", "logging.directory: /logs\n"}});
    const std::string name = engine.uniqueName("env");
    engine.createContainer(
        image, name, {dirs.config + ":/config", dirs.logs + ":/logs"},
        {"DB_PASSWORD=hunter2", "KEYCLOAK_URL=https://id.example/realm", "api-key=abc=def"});
    Captured captured;
    TarviCollectorDock dock = collector(captured);
    const CollectedItems items = dock.collect(Names{name});
    Json document = valueAt(items, "container")[0][1];
    // The engine lists "Mounts" in no fixed order from one inspect to the next.
    const auto mountsInOrder = [](Json copy) {
        Json& mounts = copy["Mounts"];
        std::sort(mounts.begin(), mounts.end(), [](const Json& a, const Json& b) {
            return a.value("Destination", "") < b.value("Destination", "");
        });
        return copy;
    };
    // A direct inspect gives the reference document, independent of the collector.
    Json expected = DockerClient::fromEnvironment().inspectContainer(name);
    EXPECT_EQ(mountsInOrder(document).dump(), mountsInOrder(expected).dump());

    // Masking returns the number of values it replaced; here DB_PASSWORD and api-key.
    EXPECT_EQ(maskInspectSecrets(document), 2u);
    const Names env = document.at("Config").at("Env").get<Names>();
    EXPECT_THAT(env, testing::Contains("DB_PASSWORD=********"));
    EXPECT_THAT(env, testing::Contains("KEYCLOAK_URL=https://id.example/realm"));
    // Everything after the first '=' is masked, so a value that itself contains '=' is hidden
    // whole.
    EXPECT_THAT(env, testing::Contains("api-key=********"));
    EXPECT_EQ(document.dump().find("hunter2"), std::string::npos);
    // Everything else is as the engine sent it, member order included.
    for (Json& entry : expected["Config"]["Env"]) {
        const std::string text = entry.get<std::string>();
        if (text.rfind("DB_PASSWORD=", 0) == 0) {
            entry = "DB_PASSWORD=********";
        } else if (text.rfind("api-key=", 0) == 0) {
            entry = "api-key=********";
        }
    }
    EXPECT_EQ(mountsInOrder(document).dump(), mountsInOrder(expected).dump());
}

TEST(InspectSecrets, EnvironmentCommandLabelsAndArguments) {
    Json document = Json::parse(R"({"Id": "abc", "Path": "/opt/run",
        "Args": ["--db-password=PW", "--token", "PW", "-v", "--user", "bob"],
        "Config": {"Hostname": "h",
        "Env": ["PATH=/usr/bin", "DB_PASSWORD=PW=x", "TOKEN", "API_KEY=", "URL=https://a/b",
                "DATABASE_URL=postgres://u:PW@db/x",
                "JAVA_OPTS=-Xmx1g -Djavax.net.ssl.keyStorePassword=PW -Dx=y",
                "SSH_PRIVATE_FILE=/k", "passwordPolicy=strict"],
        "Cmd": ["serve", "--api-key", "PW", "--url=redis://:PW@c"],
        "Entrypoint": ["/entry.sh", "-Dtrust.store.password=PW"],
        "Labels": {"secret": "PW", "com.example.url": "http://u:PW@h", "version": "1.0",
                   "empty.token": ""}},
        "Mounts": []})");
    // The ten values are masked as follows. In Args, the inline --db-password value and the
    // element after --token. In Env, DB_PASSWORD, the password inside DATABASE_URL and the -D
    // password in JAVA_OPTS. In Cmd, the value after --api-key and the URL password. In
    // Entrypoint, the -D password. In Labels, the secret label and the password in its URL.
    EXPECT_EQ(maskInspectSecrets(document), 10u);
    EXPECT_EQ(document.dump().find("PW"), std::string::npos) << document.dump();
    // Left as they were: an entry without '=', an empty value, names such as passwordPolicy and
    // SSH_PRIVATE_FILE, an empty label value, and member order throughout.
    EXPECT_EQ(document.dump(),
              R"({"Id":"abc","Path":"/opt/run",)"
              R"("Args":["--db-password=********","--token","********","-v","--user","bob"],)"
              R"("Config":{"Hostname":"h","Env":["PATH=/usr/bin","DB_PASSWORD=********","TOKEN",)"
              R"("API_KEY=","URL=https://a/b","DATABASE_URL=postgres://u:********@db/x",)"
              R"("JAVA_OPTS=-Xmx1g -Djavax.net.ssl.keyStorePassword=******** -Dx=y",)"
              R"("SSH_PRIVATE_FILE=/k","passwordPolicy=strict"],)"
              R"("Cmd":["serve","--api-key","********","--url=redis://:********@c"],)"
              R"("Entrypoint":["/entry.sh","-Dtrust.store.password=********"],)"
              R"("Labels":{"secret":"********","com.example.url":"http://u:********@h",)"
              R"("version":"1.0","empty.token":""}},"Mounts":[]})");
    // Documents of unexpected shape (null sections, wrong types, a top-level array) mask nothing,
    // are left equal to their parse and raise no error.
    for (const char* text : {R"({"Config": null})", R"({"Config": {"Env": null}})", R"([1, 2])",
                             R"({"Args": "x", "Path": 3, "Config": {"Labels": []}})"}) {
        SCOPED_TRACE(text);
        Json other = Json::parse(text);
        EXPECT_EQ(maskInspectSecrets(other), 0u);
        EXPECT_EQ(other, Json::parse(text));
    }
}

} // namespace
} // namespace tarvimedic
