// The container collector's access to a real Docker Engine.

#include "tarvimedic/pipeline/dockeraccess.hpp"

#include "support/engine.hpp"
#include "support/files.hpp"
#include "tarvimedic/net/dockerclient.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvimedic {
namespace {

class DockerAccessTest : public test::EngineTest {};

// An unknown container shows up differently in the two calls: inspect returns an empty optional,
// while copyToFile throws ContainerNotFoundError.
TEST_F(DockerAccessTest, UnknownContainerIsNoDocumentAndOtherFailuresAreThrown) {
    DockerContainerAccess access;
    EXPECT_FALSE(access.inspect(engine.uniqueName("absent")).has_value());
    const TempDirectory scratch("tarvimedic-access-");
    EXPECT_THROW(access.copyToFile(engine.uniqueName("absent"), "/usr", scratch.path() + "/a.tar"),
                 ContainerNotFoundError);
}

TEST_F(DockerAccessTest, CopiesAndExtractsAContainersDirectory) {
    // The image holds one regular file and gives out.yml the target /etc/passwd. The test expects
    // extraction to leave nothing at all under that name.
    const std::string image = engine.importImage({{"usr/share/tarvi/version.txt", "4.2\n"}},
                                                 {{"usr/share/tarvi/out.yml", "/etc/passwd"}});
    const std::string name = engine.uniqueName("access");
    engine.createContainer(image, name);
    DockerContainerAccess access;
    const std::optional<Json> document = access.inspect(name);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->at("Name"), "/" + name);

    const TempDirectory scratch("tarvimedic-access-");
    const std::string tarPath = scratch.path() + "/copy.tar";
    // The doubled slashes still name the tarvi directory. The copied archive's top entry is that
    // last component, so its files land under x/tarvi.
    access.copyToFile(name, "//usr//share//tarvi", tarPath);
    std::filesystem::create_directory(scratch.path() + "/x");
    access.extract(tarPath, scratch.path() + "/x");
    EXPECT_EQ(test::readFile(scratch.path() + "/x/tarvi/version.txt"), "4.2\n");
    // symlink_status looks at the entry itself rather than its target. Its absence means extract
    // wrote no link at all, not just one that fails to resolve.
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::symlink_status(scratch.path() + "/x/tarvi/out.yml")));
}

} // namespace
} // namespace tarvimedic
