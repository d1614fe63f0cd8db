// INI file of the run-time library stand-in: sections of key=value lines, held in memory.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The whole file is read once by the constructor and written back by UpdateFile (atomically:
// a temporary file beside it, then a rename). Section and key names compare without letter case,
// values are trimmed on reading, LF and CRLF files both read, and sections, keys, comments and
// blank lines keep their order, so a file saved unchanged comes out byte for byte as it was read.
// A section header begins in the first column. A section name that occurs more than once reads
// as one section (keys of the first occurrence first); writes go to its first occurrence.
class TIniFile {
public:
  // Reads `fileName` when it exists; a missing file is an empty store.
  explicit TIniFile(const std::string &fileName);
  // Writes pending changes; a failure here is swallowed (call UpdateFile to see it).
  ~TIniFile();
  TIniFile(const TIniFile &) = delete;
  TIniFile &operator=(const TIniFile &) = delete;

  const std::string &FileName() const { return fileName_; }

  std::string ReadString(const std::string &section, const std::string &ident,
                         const std::string &def) const;
  // Decimal or 0x-hex integer text; `def` when the key is missing or its text is not an integer.
  int ReadInteger(const std::string &section, const std::string &ident, int def) const;
  // Line breaks in names and values are replaced by blanks: a value never spans lines.
  void WriteString(const std::string &section, const std::string &ident, const std::string &value);
  void WriteInteger(const std::string &section, const std::string &ident, int value);

  bool SectionExists(const std::string &section) const;
  bool ValueExists(const std::string &section, const std::string &ident) const;
  void DeleteKey(const std::string &section, const std::string &ident);
  void EraseSection(const std::string &section);

  // Key names of the section in file order.
  void ReadSection(const std::string &section, std::vector<std::string> &keys) const;
  // Section names in file order.
  void ReadSections(std::vector<std::string> &sections) const;
  // The lines of the section as they stand (comments and blank lines included, line ends
  // removed), up to the next section header.
  void ReadSectionLines(const std::string &section, std::vector<std::string> &lines) const;

  // True when something was written since the file was read or last saved.
  bool Modified() const { return modified_; }
  // Writes the file when modified. Throws Exception when it cannot be written; the file on disk
  // then stays as it was.
  void UpdateFile();

  // The text UpdateFile writes.
  std::string ToText() const;
  // Replaces the content by the parsed text (used by the constructor; exposed for tests and fuzzing).
  void SetText(const std::string &text);

private:
  struct Line {
    std::string raw;   // the line as it is written
    std::string key;   // empty for comments, blank lines and lines without '='
    std::string value; // trimmed
  };
  struct Section {
    std::string name;                      // as first written
    std::string header;                    // the header line as it is written
    std::vector<Line> lines;               // in file order
    std::map<std::string, std::size_t> index; // lower-case key -> first line with that key
    void Reindex();
  };

  const Section *Find(const std::string &section) const;
  // Every section of that name, in file order.
  std::vector<const Section *> FindAll(const std::string &section) const;
  Section *Find(const std::string &section);
  Section &FindOrAdd(const std::string &section);
  void Reindex();

  std::string fileName_;
  std::vector<std::string> preamble_; // lines before the first section
  std::vector<Section> sections_;
  // Lower-case name -> the sections of that name in file order (a repeated section reads as one).
  std::map<std::string, std::vector<std::size_t>> sectionIndex_;
  std::string_view eol_ = "\n"; // the line end the file uses
  bool bom_ = false;
  bool finalEol_ = true;
  bool modified_ = false;
};
