// The tool's output of the library's records: JSON (one document), JSON Lines and tables.
#pragma once

#include <string>
#include <string_view>
#include <tessary/tessary.hpp>
#include <vector>

#include "json_writer.hpp"

namespace tessary_cli {

enum class Format {
  kJson,       ///< one document, indented unless compact
  kJsonLines,  ///< one compact value per line: per element of a list, or the one record
  kTable,      ///< aligned columns for people
};

struct OutputOptions {
  Format format = Format::kJson;
  bool compact = false;  ///< JSON on one line (JSON Lines always are)
  bool metadata = true;  ///< write the records' Metadata
};

/// The four URLs of a package (or version).
tessary::PackageURLs URLsOf(const tessary::URLBuilder& urls, std::string_view name,
                            std::string_view version);

struct EcosystemEntry {
  std::string id;
  std::string default_url;
};

// One value or record as JSON, into a writer: the pieces of the documents below and of the
// batch command's lines.
void WriteJsonValue(JsonWriter& w, const tessary::JsonValue& value);
void WriteMetadataValue(JsonWriter& w, const tessary::MetadataValue& value);
void WriteMetadata(JsonWriter& w, const tessary::Metadata& metadata);
void WritePackage(JsonWriter& w, const tessary::Package& package, bool metadata = true);
void WriteVersion(JsonWriter& w, const tessary::Version& version, bool metadata = true);
void WriteDependency(JsonWriter& w, const tessary::Dependency& dep);
void WriteMaintainer(JsonWriter& w, const tessary::Maintainer& maintainer);
void WriteURLs(JsonWriter& w, const tessary::PackageURLs& urls);
void WriteEcosystem(JsonWriter& w, const EcosystemEntry& entry);
/// A batch answer as the command of its kind writes it.
void WriteBatchValue(JsonWriter& w, const tessary::BatchValue& value, bool metadata);

// The whole output of a command in the chosen format, ending in a newline (JSON Lines of an empty
// list: nothing).
std::string FormatPackage(const tessary::Package& package, const OutputOptions& o);
std::string FormatVersions(const std::vector<tessary::Version>& versions, const OutputOptions& o);
std::string FormatDependencies(const std::vector<tessary::Dependency>& deps,
                               const OutputOptions& o);
std::string FormatMaintainers(const std::vector<tessary::Maintainer>& maintainers,
                              const OutputOptions& o);
std::string FormatURLs(const tessary::PackageURLs& urls, const OutputOptions& o);
std::string FormatEcosystems(const std::vector<EcosystemEntry>& entries, const OutputOptions& o);

}  // namespace tessary_cli
