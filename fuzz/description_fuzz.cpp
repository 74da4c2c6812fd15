// The DESCRIPTION reader on arbitrary text, with the URL helpers and the publication time over
// what it read. The reader never fails; every value is trimmed and on one line; CR LF line ends
// read like line feeds and empty lines change nothing; the URL helpers return trimmed pieces of the
// URL field; a publication time that is set formats back to a text that parses to the same instant.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "cran/cran.hpp"
#include "fuzz_support.hpp"
#include "line_rewrites.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  const std::string_view text = fuzz::AsText(data, size);
  const cran::descriptionInfo d = cran::ParseDescription(text);
  for (const std::string* f :
       {&d.Package, &d.Version, &d.Title, &d.Description, &d.License, &d.URL, &d.BugReports,
        &d.Author, &d.Maintainer, &d.Depends, &d.Imports, &d.Suggests, &d.LinkingTo, &d.Published,
        &d.NeedsCompilation, &d.DatePublication}) {
    FUZZ_CHECK(f->find('\n') == std::string::npos);
    FUZZ_CHECK(core::TrimSpace(*f) == *f);
  }
  // Empty lines never end a field.
  FUZZ_CHECK(cran::ParseDescription(fuzz::WithExtraLines(text, "\n")) == d);
  if (fuzz::MayAddCarriageReturns(text))
    FUZZ_CHECK(cran::ParseDescription(fuzz::WithCRLF(text)) == d);

  const std::string first = cran::GetFirstURL(d.URL);
  FUZZ_CHECK(core::TrimSpace(first) == first);
  FUZZ_CHECK(first.find(',') == std::string::npos);
  FUZZ_CHECK(d.URL.find(first) != std::string::npos);
  const std::string repo = cran::ExtractRepository(d.URL);
  FUZZ_CHECK(core::TrimSpace(repo) == repo);
  FUZZ_CHECK(repo.find(',') == std::string::npos);
  FUZZ_CHECK(d.URL.find(repo) != std::string::npos);

  const Timestamp published = cran::PublicationTime(d);
  if (published.IsSet()) {
    FUZZ_CHECK(published.OffsetSeconds() == 0);
    const Timestamp again = Timestamp::ParseRFC3339(published.FormatRFC3339());
    FUZZ_CHECK(again == published);
  }
  return 0;
}
