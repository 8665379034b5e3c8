// Single-view PDFs: titles, headings, column order and widths, "N/A" cells, reading literals, wrapping cells,
// refusal of unknown views, and a 10,000-frame sensors view.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <regex>

#include "core/errors.h"
#include "fixture.h"
#include "pdf/report_pdf.h"
#include "support/support.h"

// A small quarantine keeps freed memory from counting as used in the memory test below.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif

namespace corvane::pdf {
namespace {

using json::Value;

Value sensor(const std::string& id, const std::string& type, Value reading) {
  return json::Object{{"sensor_id", id}, {"type", type}, {"reading", std::move(reading)}};
}

// Frame i (10 Hz from 14:32:05) with the given sensors, an elbow joint on even frames only, and a decision.
Value frame(int i, json::Array sensors, const std::string& safety = "NOMINAL") {
  char t[40];
  std::snprintf(t, sizeof t, "2026-07-15T14:%02d:%02d.%03dZ", 32 + (5 + i / 10) / 60, (5 + i / 10) % 60, (i % 10) * 100);
  json::Object joints;
  if (i % 2 == 0)
    joints.set("elbow_r", json::Object{{"position_rad", 0.12345}, {"velocity_rad_s", 2}, {"effort_nm", 8.0},
                                       {"commanded_position_rad", "hold"}});
  joints.set("knee", json::Object{{"position_rad", -1.0005}});
  return json::Object{{"t_utc", t},
                      {"joint_states", std::move(joints)},
                      {"sensors", std::move(sensors)},
                      {"decision", json::Object{{"intent_code", "TASK_EXECUTION"},
                                                {"intent_detail", "Carrying dishware & cups <fragile>"},
                                                {"active_behavior", "zezar.skills.carry_and_place.v4"},
                                                {"safety_state", safety}}}};
}

Value package_of(json::Array frames, bool with_id = true) {
  json::Object p;
  if (with_id) p.set("package_id", "CVR-20260715-0A1B2C3D");
  p.set("telemetry", json::Object{{"sample_rate_hz", 10}, {"frames", std::move(frames)}});
  return p;
}

// The words whose centres lie between x0 and x1 (one table column), joined in reading order.
std::string column_text(const std::vector<test::Word>& words, double x0, double x1) {
  std::string out;
  for (const auto& w : words)
    if ((w.x0 + w.x1) / 2 > x0 && (w.x0 + w.x1) / 2 < x1) out += w.text;
  return out;
}

TEST(ViewPdf, UnknownViewIsRefusedBeforeAnyFileIsWritten) {
  testing::TempDir dir;
  try {
    render_view_pdf(test::staged_package(), "speed", dir / "out.pdf");
    FAIL() << "no refusal";
  } catch (const Refusal& e) {
    EXPECT_STREQ(e.what(), "Unknown view 'speed'; expected one of ('motors', 'sensors', 'timeline').");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

TEST(ViewPdf, StagedIncidentViewsCarryTitleHeadingAndNoFooter) {
  testing::TempDir dir;
  const std::string id = test::staged_package().get("package_id").as_string();
  for (const auto& [view, name] : {std::pair{"motors", "Motors"}, {"sensors", "Sensors"}, {"timeline", "Timeline"}}) {
    SCOPED_TRACE(view);
    auto out = dir / (std::string(view) + ".pdf");
    EXPECT_EQ(render_view_pdf(test::staged_package(), view, out), out);
    EXPECT_EQ(test::pdf_info(out, "Title"), std::string("Corvane EDR ") + name + " - " + id);
    std::string text = test::pdf_text(out);
    EXPECT_NE(text.find(std::string(name) + " - " + id), std::string::npos);
    EXPECT_NE(text.find("EVENT DATA RETRIEVAL"), std::string::npos);
    EXPECT_EQ(text.find("Page 1"), std::string::npos);
    EXPECT_GT(test::pdf_pages(out), 1);
    for (const auto& w : test::pdf_words(out)) EXPECT_LE(w.x1, 612 - 0.6 * 72 + 0.5) << w.text;
  }
}

TEST(ViewPdf, MotorsShowRoundedValuesAndNAForAbsentJoints) {
  testing::TempDir dir;
  auto out = dir / "motors.pdf";
  render_view_pdf(package_of({frame(0, {}), frame(1, {})}, false), "motors", out);
  EXPECT_EQ(test::pdf_info(out, "Title"), "Corvane EDR Motors - ");
  std::string text = std::regex_replace(test::pdf_text(out, true), std::regex(" +"), " ");
  std::size_t elbow = text.find("elbow_r"), knee = text.find("knee");
  ASSERT_LT(elbow, knee);  // joints sorted by name
  std::string elbow_table = text.substr(elbow, knee - elbow);
  EXPECT_NE(elbow_table.find("Time Pos Vel Eff Cmd"), std::string::npos) << elbow_table;
  EXPECT_NE(elbow_table.find("14:32:05 0.123 2 8.0 hold"), std::string::npos) << elbow_table;
  EXPECT_NE(elbow_table.find("14:32:05 N/A N/A N/A N/A"), std::string::npos);  // frame 1 lacks the joint
  EXPECT_NE(text.find("14:32:05 -1.0 N/A N/A N/A", knee), std::string::npos);  // -1.0005 to 3 places
}

TEST(ViewPdf, SensorsAreSortedByIdWithLiteralReadingsAndSizedColumns) {
  testing::TempDir dir;
  auto out = dir / "sensors.pdf";
  json::Array frames;
  for (int i = 0; i < 3; ++i) {
    json::Array s{sensor("imu_torso", "IMU", json::Object{{"pitch_rad", 0.5}}),
                  sensor("ft_wrist_r", "FORCE_TORQUE", json::Object{{"force_n", 2.13}, {"torque_nm", 0.17}}),
                  sensor("battery_main", "BATTERY", json::Object{{"ok", true}, {"mode", "eco"}, {"fault", nullptr}}),
                  sensor("aux_1", "AUX", json::Object{}), sensor("aux_2", "AUX", json::Object{})};
    if (i == 1) s.push_back(sensor("cam_front", "CAMERA_DETECTION", json::Object{{"class", "pet_dog"}}));
    frames.push_back(frame(i, std::move(s)));
  }
  render_view_pdf(package_of(std::move(frames)), "sensors", out);
  std::string text = test::pdf_text(out, true);
  // Six sensors: columns of min(1.3 in, 6.3 in / 6) = 1.05 in after a 1.1 in time column, centred in the frame.
  std::vector<std::string> ids{"aux_1", "aux_2", "battery_main", "cam_front", "ft_wrist_r", "imu_torso"};
  const double table = 1.1 * 72 + 6 * 1.05 * 72, left = 0.6 * 72 + (7.3 * 72 - table) / 2;
  auto words = test::pdf_words(out);
  std::erase_if(words, [](const test::Word& w) { return w.page == 1 && w.y0 < 110; });  // the header block
  std::size_t found = 0;
  for (const auto& w : words) {
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (w.text != ids[k] || w.page != 1) continue;
      double centre = left + 1.1 * 72 + (k + 0.5) * 1.05 * 72;
      EXPECT_NEAR((w.x0 + w.x1) / 2, centre, 1.0) << ids[k];
      ++found;
    }
  }
  EXPECT_EQ(found, ids.size());
  // Readings wrap inside their cells; read each column on its own.
  auto column = [&](std::size_t k) {
    double x0 = left + 1.1 * 72 + k * 1.05 * 72;
    return column_text(words, x0, x0 + 1.05 * 72);
  };
  EXPECT_EQ(column(0), "aux_1{}{}{}");
  EXPECT_EQ(column(2), "battery_main{'ok':True,'mode':'eco','fault':None}{'ok':True,'mode':'eco','fault':None}"
                       "{'ok':True,'mode':'eco','fault':None}");
  EXPECT_EQ(column(3), "cam_frontN/A{'class':'pet_dog'}N/A");
  EXPECT_EQ(column(4), "ft_wrist_r{'force_n':2.13,'torque_nm':0.17}{'force_n':2.13,'torque_nm':0.17}"
                       "{'force_n':2.13,'torque_nm':0.17}");
}

TEST(ViewPdf, TimelineCellsWrapAndPrintMarkupLiterally) {
  testing::TempDir dir;
  auto out = dir / "timeline.pdf";
  render_view_pdf(package_of({frame(0, {}, "PROTECTIVE_STOP_AFTER_FALL_DETECTION"), frame(1, {})}), "timeline", out);
  // Columns 0.85, 1.3, 1.85, 1.3 and 1.1 in wide, the table centred in the 7.3 in frame.
  const double left = 0.6 * 72 + (7.3 - 6.4) * 72 / 2;
  const double edges[] = {left, left + 0.85 * 72, left + 2.15 * 72, left + 4.0 * 72, left + 5.3 * 72, left + 6.4 * 72};
  auto words = test::pdf_words(out);
  std::erase_if(words, [](const test::Word& w) { return w.page == 1 && w.y0 < 110; });  // the header block
  for (const auto& w : words) {
    bool inside = false;
    for (int c = 0; c < 5; ++c) inside = inside || (w.x0 >= edges[c] && w.x1 <= edges[c + 1]);
    EXPECT_TRUE(inside) << w.text << " " << w.x0 << ".." << w.x1;
  }
  EXPECT_EQ(column_text(words, edges[4], edges[5]), "SafetyStatePROTECTIVE_STOP_AFTER_FALL_DETECTIONNOMINAL");
  EXPECT_EQ(column_text(words, edges[2], edges[3]),
            "DetailCarryingdishware&cups<fragile>Carryingdishware&cups<fragile>");
}

TEST(ViewPdf, TenThousandFrameSensorsViewRendersPageByPage) {
  json::Array frames;
  frames.reserve(10000);
  for (int i = 0; i < 10000; ++i)
    frames.push_back(frame(i, {sensor("imu_torso", "IMU", json::Object{{"pitch_rad", i * 0.001}, {"roll_rad", -0.02}}),
                               sensor("ft_wrist_r", "FORCE_TORQUE", json::Object{{"force_n", i * 0.01}})}));
  Value package = package_of(std::move(frames));
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  int pages = 0;
  std::string bytes = view_pdf_bytes(package, "sensors", &pages);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_GT(pages, 200);
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
  // Pages are drawn and their text layouts released as they fill, so the peak grows by far less than the
  // layouts of all 30,000 cells would take.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "kB";  // holding every layout takes ~140 MB
}

}  // namespace
}  // namespace corvane::pdf
