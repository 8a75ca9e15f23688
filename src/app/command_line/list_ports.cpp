/*
 * Surveys the ports once and prints the result as text for people or as JSON for scripts. Both
 * forms read the same reports but use their own words: StateText and DetailLine make the text,
 * while StatusWord, NodeWord and TextOrNull make the JSON. Empty strings stand for what is not
 * known; the text leaves them out and the JSON turns them into null. PrintText goes over the
 * reports twice, because the column's width has to be known before the first row.
 */
#include "list_ports.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "json_writer.h"
#include "port_map.h"
#include "port_reasons.h"
#include "port_survey.h"

namespace kv::app {
namespace {

using Status = serial::PortReport::Status;
using Node = serial::DeviceInspection::Node;

// The device column is as wide as the longest device up to this; a longer
// device stands on a line of its own, its state below it in the column.
constexpr std::size_t kWidestDeviceColumn = 32;
// The width when every device is shorter than this or too long to count.
constexpr std::size_t kNarrowestDeviceColumn = 12;

// Scripts compare these words and JsonFieldsHelp lists them, so they have to stay as they are. The
// last return covers a value outside the enum.
std::string StatusWord(Status status) {
  switch (status) {
    case Status::NoDevice:
      return "no-device";
    case Status::Missing:
      return "missing";
    case Status::Free:
      return "free";
    case Status::Held:
      return "held";
    case Status::Denied:
      return "denied";
    case Status::Refused:
      return "unusable";
    case Status::Present:
      return "present";
  }
  return "unusable";
}

// Missing and Unknown give an empty string, which PortJson writes as null.
std::string NodeWord(Node node) {
  switch (node) {
    case Node::CharacterDevice:
      return "character-device";
    case Node::BlockDevice:
      return "block-device";
    case Node::RegularFile:
      return "regular-file";
    case Node::Directory:
      return "directory";
    case Node::Fifo:
      return "fifo";
    case Node::Socket:
      return "socket";
    case Node::Other:
      return "other";
    case Node::Missing:
    case Node::Unknown:
      break;
  }
  return {};
}

// Only Held, Denied and Refused add the report's reason; the other states say all by themselves.
std::string StateText(const serial::PortReport& report) {
  switch (report.status) {
    case Status::NoDevice:
      return "no device";
    case Status::Missing:
      return "not present";
    case Status::Free:
      return "free";
    case Status::Held:
      return "held by " + report.reason;
    case Status::Denied:
      return "denied to this user: " + report.reason;
    case Status::Refused:
      return "unusable: " + report.reason;
    case Status::Present:
      return "present (only opening it would tell whether it is free)";
  }
  return {};
}

// "crw-rw----", as ls shows a node.
std::string ModeLetters(Node node, unsigned mode) {
  // Other, Missing and Unknown nodes are shown as "?".
  std::string text(1, node == Node::CharacterDevice ? 'c'
                      : node == Node::BlockDevice   ? 'b'
                      : node == Node::Directory     ? 'd'
                      : node == Node::Fifo          ? 'p'
                      : node == Node::Socket        ? 's'
                      : node == Node::RegularFile   ? '-'
                                                    : '?');
  const char letters[] = "rwxrwxrwx";
  // Goes from the owner's read bit, 0400, down to 1 for the others' execute bit. Mode 0660 gives
  // "rw-rw----"; bits above these nine are not shown.
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400u >> bit)) ? letters[bit] : '-';
  return text;
}

// The line under a port: where its link leads, the node and its rights, the
// adapter.
std::string DetailLine(const serial::PortReport& report) {
  const serial::DeviceInspection& seen = report.inspection;
  std::vector<std::string> parts;
  if (!seen.target.empty()) parts.push_back("-> " + seen.target);
  // Owner, group and class are shown only along with a mode; without one the whole part is left
  // out.
  if (seen.mode) {
    std::string node = ModeLetters(seen.node, *seen.mode) + " " + seen.owner + ":" + seen.group;
    if (!seen.deviceClass.empty()) node += ", class " + seen.deviceClass;
    parts.push_back(node);
  }
  if (const std::string adapter = serial::DescribeAdapter(report.details); !adapter.empty()) {
    parts.push_back(adapter);
  }
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : "; ") + part;
  return line;
}

void PrintText(const std::vector<serial::PortReport>& reports) {
  std::size_t width = kNarrowestDeviceColumn;
  for (const auto& report : reports) {
    // A device over the limit does not widen the column for the rest: lengths of 14 and 40 give a
    // width of 14, and the longer one gets its own line.
    if (report.device.size() <= kWidestDeviceColumn) width = std::max(width, report.device.size());
  }
  bool unset = false;
  for (const auto& report : reports) {
    const std::string device = report.device.empty() ? "-" : report.device;
    if (device.size() > width) {
      // The 3 stands for a one-digit number and two spaces. With a width of 12, a normal row puts
      // 16 characters before the state, and here 15 of padding and a space do the same, so the
      // states line up.
      std::printf("%d  %s\n%*s %s\n", report.number, device.c_str(), static_cast<int>(width + 3),
                  "", StateText(report).c_str());
    } else {
      std::printf("%d  %-*s %s\n", report.number, static_cast<int>(width), device.c_str(),
                  StateText(report).c_str());
    }
    if (const std::string detail = DetailLine(report); !detail.empty()) {
      std::printf("   %s\n", detail.c_str());
    }
    unset = unset || report.status == Status::NoDevice;
  }
  // How numbers lead to devices is explained only if some port has none.
  if (unset) std::printf("\n%s\n", serial::PortMap::Numbering().c_str());
}

void TextOrNull(JsonWriter& json, const char* key, const std::string& text) {
  json.Key(key);
  if (text.empty()) {
    json.Null();
  } else {
    json.String(text);
  }
}

void AdapterJson(JsonWriter& json, const serial::AdapterDetails& details) {
  // An id that is not known gives an empty string and so null, while a known id of 0 gives "0000";
  // the two stay apart.
  const auto id = [](const std::optional<std::uint16_t>& value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value.value_or(0));
    return value ? std::string(text) : std::string();
  };
  json.BeginObject();
  TextOrNull(json, "description", details.description);
  TextOrNull(json, "manufacturer", details.manufacturer);
  TextOrNull(json, "serial_number", details.serialNumber);
  TextOrNull(json, "vendor_id", id(details.vendorId));
  TextOrNull(json, "product_id", id(details.productId));
  json.EndObject();
}

void PortJson(JsonWriter& json, const serial::PortReport& report) {
  const serial::DeviceInspection& seen = report.inspection;
  // Without a device, or with one that is missing, node and may_open are null whatever the
  // inspection holds.
  const bool there = report.status != Status::NoDevice && report.status != Status::Missing;
  json.BeginObject();
  json.Key("number").Number(report.number);
  if (report.device.empty()) {
    json.Key("device").Null();
  } else {
    json.ExactText("device", report.device);
  }
  json.Key("status").String(StatusWord(report.status));
  // Why it cannot be used, or what holds it; null when the status says all.
  TextOrNull(json, "reason", report.reason);
  TextOrNull(json, "node", there ? NodeWord(seen.node) : "");
  TextOrNull(json, "target", seen.target);
  TextOrNull(json, "class", seen.deviceClass);
  TextOrNull(json, "mode", seen.mode ? serial::ModeText(*seen.mode) : "");
  TextOrNull(json, "owner", seen.owner);
  TextOrNull(json, "group", seen.group);
  json.Key("may_open");
  // Null means not known, which a script must not take for false.
  if (!there || seen.node == Node::Unknown) {
    json.Null();
  } else {
    json.Bool(seen.access.verdict == serial::DeviceAccess::Usable);
  }
  json.Key("holder");
  // Both are needed: a holder the inspection names is told only if the port's status is Held as
  // well.
  if (seen.holder && report.status == Status::Held) {
    json.BeginObject();
    json.Key("pid");
    // A pid of zero or less names no process and becomes null; the holder's lock is still told.
    if (seen.holder->pid > 0) {
      json.Number(seen.holder->pid);
    } else {
      json.Null();
    }
    TextOrNull(json, "program", seen.holder->program);
    json.Key("lock").String(seen.holder->lock);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("adapter");
  // The same test decides whether DetailLine shows the adapter, so text and JSON agree on whether
  // there is one.
  if (serial::DescribeAdapter(report.details).empty()) {
    json.Null();
  } else {
    AdapterJson(json, report.details);
  }
  json.EndObject();
}

}  // namespace

// Takes the reports as an argument and returns the text, so the JSON can be had without a survey
// or any printing.
std::string PortsJson(const std::vector<serial::PortReport>& reports) {
  JsonWriter json;
  json.BeginObject();
  json.Key("ports").BeginArray();
  for (const auto& report : reports) PortJson(json, report);
  json.EndArray();
  json.Key("numbering").String(serial::PortMap::Numbering());
  json.EndObject();
  return json.Text();
}

int ListPorts(const CommandLineOptions& options) {
  const std::vector<serial::PortReport> reports =
      serial::SurveyPorts(serial::PortMap::FromEnvironment());
  if (options.json) {
    // fputs adds no line end of its own; the document already has one.
    std::fputs(PortsJson(reports).c_str(), stdout);
  } else {
    PrintText(reports);
  }
  // Ports that are held, denied or missing are part of the answer and do not change the exit code.
  return kExitOk;
}

}  // namespace kv::app
