// Writers of the library's records as the tool's JSON output.
#pragma once

#include <string>
#include <string_view>
#include <tessary/tessary.hpp>
#include <vector>

#include "json_writer.hpp"

namespace tessary_cli {

void WriteJsonValue(JsonWriter& w, const tessary::JsonValue& value);
void WriteMetadataValue(JsonWriter& w, const tessary::MetadataValue& value);
void WriteMetadata(JsonWriter& w, const tessary::Metadata& metadata);

void WritePackage(JsonWriter& w, const tessary::Package& package);
void WriteVersions(JsonWriter& w, const std::vector<tessary::Version>& versions);
void WriteDependencies(JsonWriter& w, const std::vector<tessary::Dependency>& deps);
void WriteMaintainers(JsonWriter& w, const std::vector<tessary::Maintainer>& maintainers);

/// The four URLs of a package (and version, empty for none).
void WriteURLs(JsonWriter& w, const tessary::URLBuilder& urls, std::string_view name,
               std::string_view version);

struct EcosystemEntry {
  std::string id;
  std::string default_url;
};
void WriteEcosystems(JsonWriter& w, const std::vector<EcosystemEntry>& entries);

}  // namespace tessary_cli
