/*
 * Turns one port's run into the text of a single JSON object, taken from the run's result, its
 * port and the plan; appending that text to a file is left to the caller.
 */
#include "bench_record.h"

#include <QDateTime>
#include <QSysInfo>

#include "json_writer.h"

namespace kv::app {
namespace {

// Writes the key even without a report, with null as its value, so that every record has both
// "before" and "after".
void Instrument(JsonWriter& json, const char* key,
                const std::optional<upgrade::InstrumentReport>& report) {
  json.Key(key);
  if (!report) {
    json.Null();
    return;
  }
  json.BeginObject();
  InstrumentMembers(json, *report);
  json.EndObject();
}

}  // namespace

std::string BenchRecordLine(const RunPlan& plan, const PortRun& run, int exitCode) {
  const PortResult& result = run.Result();
  JsonWriter json(true);
  json.BeginObject().Key("schema").Number(kRunEventsSchema);
  json.Key("time").String(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString());
  json.Key("host").String(QSysInfo::machineHostName().toStdString());
  json.Key("action").String(plan.identifyOnly ? "identify" : "run");
  json.Key("port").String(run.Port().label);
  json.ExactText("device", result.device);
  json.Key("adapter_serial").String(result.adapterSerial);
  Instrument(json, "before", result.before);
  Instrument(json, "after", result.after);
  json.Key("images").BeginArray();
  // The pointer to the image's description is followed without a test, so each report in the
  // result must have one.
  for (const upgrade::ImageCopyReport& image : result.images) {
    json.BeginObject().Key("file").String(image.image->fileName);
    json.Key("sha256").String(image.sha256).EndObject();
  }
  json.EndArray();
  json.Key("outcome").String(OutcomeText(result.ending));
  json.Key("instrument").String(InstrumentState(result.ending));
  json.Key("exit_code").Number(exitCode);
  json.Key("seconds").Number(result.seconds, 1);
  json.EndObject();
  return json.Text();
}

}  // namespace kv::app
