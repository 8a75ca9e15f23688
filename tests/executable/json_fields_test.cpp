// The fields of --list-ports --json and --check --json are what --help says
// they are: each object the real executable prints has exactly the keys the
// help lists for it. A field added to the output but not to the help, renamed
// in one of them, or listed but never printed, fails here.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foreign_lock.h"
#include "image_fixture.h"
#include "list_ports.h"
#include "pty_pair.h"
#include "sample_images.h"
#include "utility_process.h"

namespace {

using kv::testing::kEnd;
using kv::testing::kHeader;
using kv::testing::RunUtility;
using kv::testing::RunUtilityBytes;
using kv::testing::SampleImageCopy;
using kv::testing::SRecord;
using kv::testing::UtilityResult;

// An object as the help describes it: its keys, the keys that come only
// with some values, and what the objects under a key (an object, or an array
// of objects) hold.
struct Documented {
  std::set<std::string> keys;
  std::set<std::string> optional;
  std::map<std::string, std::shared_ptr<Documented>> inner;
};

std::string Squeezed(const std::string& text) {
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The parts of `text` between semicolons outside any brackets.
std::vector<std::string> Items(const std::string& text) {
  std::vector<std::string> items(1);
  int depth = 0;
  for (const char c : text) {
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == ';' && depth == 0) {
      items.emplace_back();
      continue;
    }
    items.back() += c;
  }
  return items;
}

// "file; path; complete (...); records, blocks and frames (...); holder
// (null, or {pid, program, lock}: ...)": each item starts with its keys, and
// braces in it list the keys of the objects under it.
std::shared_ptr<Documented> ParseItems(const std::string& text) {
  auto object = std::make_shared<Documented>();
  const std::regex leading("^ ?([a-z_]+)((?:, [a-z_]+)*)(?: and ([a-z_]+))?");
  const std::regex braces("\\{([a-z_]+(?:, [a-z_]+)*)\\}");
  const std::regex name("[a-z_]+");
  for (const std::string& item : Items(Squeezed(text))) {
    std::smatch keys;
    EXPECT_TRUE(std::regex_search(item, keys, leading)) << "no key begins: " << item;
    std::vector<std::string> names;
    const std::string list = keys.str(0);
    for (auto at = std::sregex_iterator(list.begin(), list.end(), name);
         at != std::sregex_iterator(); ++at) {
      if (at->str() != "and") names.push_back(at->str());
    }
    for (const std::string& key : names) object->keys.insert(key);
    std::smatch inner;
    if (std::regex_search(item, inner, braces)) {
      EXPECT_EQ(names.size(), 1u) << "whose fields are these? " << item;
      auto fields = std::make_shared<Documented>();
      const std::string listed = inner.str(1);
      for (auto at = std::sregex_iterator(listed.begin(), listed.end(), name);
           at != std::sregex_iterator(); ++at) {
        fields->keys.insert(at->str());
      }
      object->inner[names.front()] = fields;
    }
  }
  return object;
}

// "JSON of --check: {"complete": ..., "images": [image, ...]}, one image
// for ...:" and the items of one image after it.
std::shared_ptr<Documented> ParseSection(const std::string& section) {
  const auto headerEnd = section.find(":\n", section.find('}'));
  EXPECT_NE(headerEnd, std::string::npos) << section;
  const std::string header = section.substr(0, headerEnd);
  auto top = std::make_shared<Documented>();
  const std::regex key("\"([a-z_]+)\":");
  for (auto at = std::sregex_iterator(header.begin(), header.end(), key);
       at != std::sregex_iterator(); ++at) {
    top->keys.insert(at->str(1));
  }
  std::smatch array;
  const std::regex element("\"([a-z_]+)\": \\[[a-z_]+, \\.\\.\\.\\]");
  EXPECT_TRUE(std::regex_search(header, array, element)) << header;
  std::string items = section.substr(headerEnd + 2);
  while (!items.empty() && (items.back() == '\n' || items.back() == '.')) items.pop_back();
  top->inner[array.str(1)] = ParseItems(items);
  return top;
}

// "... "device" and "path" then come with "device_hex" and "path_hex" ...":
// each optional key beside the key it comes with, wherever that is.
void AddOptional(Documented& object, const std::map<std::string, std::string>& with) {
  for (const auto& [base, extra] : with) {
    if (object.keys.count(base)) object.optional.insert(extra);
  }
  for (auto& [key, inner] : object.inner) AddOptional(*inner, with);
}

struct Help {
  std::shared_ptr<Documented> listPorts;
  std::shared_ptr<Documented> check;
};

Help ParseHelp(const std::string& help) {
  const auto listPorts = help.find("JSON of --list-ports: ");
  const auto check = help.find("JSON of --check: ");
  const auto stray = help.find("Every text that is not valid UTF-8");
  EXPECT_TRUE(listPorts < check && check < stray && stray != std::string::npos) << help;
  Help parsed{ParseSection(help.substr(listPorts, check - listPorts)),
              ParseSection(help.substr(check, stray - check))};
  const std::string sentence = Squeezed(help.substr(stray));
  const auto split = sentence.find(" then come with ");
  EXPECT_NE(split, std::string::npos) << sentence;
  const std::regex quoted("\"([a-z_]+)\"");
  std::vector<std::string> bases, extras;
  for (auto at = std::sregex_iterator(sentence.begin(), sentence.begin() + split, quoted);
       at != std::sregex_iterator(); ++at) {
    bases.push_back(at->str(1));
  }
  for (auto at = std::sregex_iterator(sentence.begin() + split, sentence.end(), quoted);
       at != std::sregex_iterator(); ++at) {
    extras.push_back(at->str(1));
  }
  EXPECT_EQ(bases.size(), extras.size()) << sentence;
  std::map<std::string, std::string> with;
  for (std::size_t i = 0; i < bases.size() && i < extras.size(); ++i) with[bases[i]] = extras[i];
  AddOptional(*parsed.listPorts, with);
  AddOptional(*parsed.check, with);
  return parsed;
}

// What the outputs showed of the help's objects and optional keys.
struct Seen {
  std::set<const Documented*> objects;
  std::set<std::string> optional;
};

void Compare(const QJsonObject& object, const Documented& documented, const std::string& where,
             Seen& seen) {
  seen.objects.insert(&documented);
  for (auto at = object.begin(); at != object.end(); ++at) {
    const std::string key = at.key().toStdString();
    const bool optional = documented.optional.count(key) > 0;
    EXPECT_TRUE(documented.keys.count(key) || optional)
        << where << " has \"" << key << "\", which --help does not list";
    if (optional) seen.optional.insert(key);
    std::vector<QJsonObject> objects;
    if (at.value().isObject()) objects.push_back(at.value().toObject());
    for (const QJsonValue& element : at.value().toArray()) {
      if (element.isObject()) objects.push_back(element.toObject());
    }
    if (objects.empty()) continue;
    const auto inner = documented.inner.find(key);
    EXPECT_NE(inner, documented.inner.end())
        << where << "." << key << " holds objects whose fields --help does not list";
    if (inner == documented.inner.end()) continue;
    for (const QJsonObject& element : objects) {
      Compare(element, *inner->second, where + "." + key, seen);
    }
  }
  for (const std::string& key : documented.keys) {
    EXPECT_TRUE(object.contains(QString::fromStdString(key)))
        << where << " lacks \"" << key << "\", which --help lists";
  }
}

QJsonObject Parsed(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  return document.object();
}

// Every object and optional key the help lists was met somewhere.
void ExpectAllMet(const Documented& documented, const std::string& where, const Seen& seen) {
  EXPECT_TRUE(seen.objects.count(&documented)) << where << ": no output showed one";
  for (const std::string& key : documented.optional) {
    EXPECT_TRUE(seen.optional.count(key)) << where << ": no output showed \"" << key << "\"";
  }
  for (const auto& [key, inner] : documented.inner) ExpectAllMet(*inner, where + "." + key, seen);
}

TEST(JsonFields, EachObjectHasTheKeysHelpListsForIt) {
  const UtilityResult help = RunUtility({"--help"});
  ASSERT_EQ(help.exitCode, 0) << help.err;
  const Help documented = ParseHelp(help.out);
  // The help's own shape, as far as this test reads it.
  ASSERT_TRUE(documented.listPorts->inner.count("ports"));
  ASSERT_TRUE(documented.check->inner.count("images"));
  Seen seen;

  // --list-ports: a free port, a held one (its holder), one not there, none
  // set, and a device whose name is no valid UTF-8 ("device_hex").
  QTemporaryDir dir;
  kv::test::PtyPair free;
  kv::test::PtyPair held;
  kv::test::ForeignLock holder(held.SlavePath());
  const std::string odd = dir.path().toStdString() + "/caf\xE9";
  std::filesystem::create_symlink(free.SlavePath(), odd);
  const UtilityResult ports =
      RunUtilityBytes({"--list-ports", "--json"}, {"KV7143_SERIAL_PORTS=" + free.SlavePath() + ":" +
                                                   held.SlavePath() + ":/nonexistent/tty::" + odd});
  ASSERT_EQ(ports.exitCode, 0) << ports.err;
  Compare(Parsed(ports.out), *documented.listPorts, "--list-ports", seen);
  // An adapter is only known of real hardware; the same printer is given one.
  kv::serial::PortReport withAdapter;
  withAdapter.number = 1;
  withAdapter.device = "/dev/ttyUSB0";
  withAdapter.status = kv::serial::PortReport::Status::Missing;
  withAdapter.details = {"FT232R USB UART", "FTDI", "A10K3ZT1", 0x0403, 0x6001};
  Compare(Parsed(kv::app::PortsJson({withAdapter})), *documented.listPorts, "--list-ports", seen);

  // --check: files with every kind of warning and range, in a directory whose
  // name is no valid UTF-8 ("path_hex"); and files that stop a run.
  SampleImageCopy images;
  const std::string oddImages = images.Path() + "/caf\xE9";
  std::filesystem::create_directory(oddImages);
  for (const char* name : {"Appflash.hex", "Programs.hex"}) {
    std::filesystem::copy_file(images.Path() + "/" + name, oddImages + "/" + name);
  }
  std::ofstream(oddImages + "/Appflash.hex", std::ios::binary | std::ios::trunc)
      << kHeader << SRecord("S3", 0x10000, {})
      << SRecord("S3", 0x10000, std::vector<std::uint8_t>(16, 1))
      << SRecord("S3", 0x10008, std::vector<std::uint8_t>(16, 2))
      << SRecord("S3", 0xFFFFFFF0, std::vector<std::uint8_t>(32, 3)) << kEnd;
  for (const std::string& directory : {oddImages, images.Path() + "/none"}) {
    const UtilityResult check = RunUtilityBytes({"--check", "--json", "--images", directory}, {});
    ASSERT_TRUE(check.exitCode == 0 || check.exitCode == 6) << check.err;
    Compare(Parsed(check.out), *documented.check, "--check", seen);
  }

  ExpectAllMet(*documented.listPorts, "--list-ports", seen);
  ExpectAllMet(*documented.check, "--check", seen);
  std::filesystem::remove(odd);
}

}  // namespace
