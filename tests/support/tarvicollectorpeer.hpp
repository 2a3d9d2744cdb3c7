#pragma once
// The test peer of the installation collectors: `TarviCollectorPeer<C>` is a C whose protected
// steps are public, so that tests can drive each step on its own.

namespace tarvimedic::test {

template <class Collector> class TarviCollectorPeer : public Collector {
public:
    using Collector::Collector;

    using Collector::_appendDefaultLogDirectory;
    using Collector::_collectInstallCollectibles;
    using Collector::_collectMatchedFiles;
    using Collector::_containsTarviFiles;
    using Collector::_createCollectiblePatterns;
    using Collector::_extractFromYAML;
    using Collector::_findLoggingDirectories;
    using Collector::_findLoggingDirectory;
    using Collector::_findTarviDirsAutomatically;
    using Collector::_getDefaultTarviDir;
    using Collector::_getNormalizedLogDir;
    using Collector::_getTarviPaths;
    using Collector::_isTarviDir;
    using Collector::_matchAgainstAllPatterns;
    using Collector::_parseParentLogdir;
    using Collector::_recursiveGetFilePaths;
    using Collector::_searchDirs;
    using Collector::_searchDrives;
    using Collector::_tarviFiles;
    using Collector::_whichConfig;
};

} // namespace tarvimedic::test
