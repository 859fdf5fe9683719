// The text form format of the class-library layer: what it reads, and the
// lines it refuses with the line number.
#include <gtest/gtest.h>

#include "FormReader.h"
#include "SysUtils.h"

// The text covers each kind of value once: a negative number, a set of two identifiers, an empty
// set, a quoted text holding a doubled quote and a bar, an identifier, and a nested object whose
// lines are indented one level further.
TEST(FormReaderTest, ReadsNestedObjectsAndEveryKindOfValue) {
  const TFormObject form = ParseFormText(
      "object MajorForm: TMajorForm\r\n"
      "  Left = -283\r\n"
      "  BorderIcons = [biSystemMenu, biMinimize]\r\n"
      "  Font.Style = []\r\n"
      "  Caption = 'it''s | here'\r\n"
      "  OnCreate = FormCreate\r\n"
      "  object OpenDialog1: TOpenDialog\r\n"
      "    Filter = 'firmware file (*.dfu)|*.dfu'\r\n"
      "  end\r\n"
      "end\r\n");
  EXPECT_EQ(form.Name, "MajorForm");
  EXPECT_EQ(form.ClassName, "TMajorForm");
  // Only the top object's own lines count here, in the order they appear in the text; the child's
  // Filter goes to Children instead, so there are five.
  ASSERT_EQ(form.Properties.size(), 5u);
  EXPECT_EQ(form.Properties[0].first, "Left");
  EXPECT_EQ(form.Properties[0].second.number, -283);
  EXPECT_EQ(form.Properties[1].second.kind, TFormValue::Set);
  EXPECT_EQ(form.Properties[1].second.items, (std::vector<std::string>{"biSystemMenu", "biMinimize"}));
  EXPECT_TRUE(form.Properties[2].second.items.empty());
  // The doubled quote reads back as a single quote, and the bar inside quotes stays part of the
  // text.
  EXPECT_EQ(form.Properties[3].second.text, "it's | here");
  EXPECT_EQ(form.Properties[4].second.kind, TFormValue::Identifier);
  EXPECT_EQ(form.Properties[4].second.text, "FormCreate");
  ASSERT_EQ(form.Children.size(), 1u);
  EXPECT_EQ(form.Children[0].ClassName, "TOpenDialog");
  EXPECT_EQ(form.Children[0].Properties[0].second.text, "firmware file (*.dfu)|*.dfu");
}

TEST(FormReaderTest, RefusesMalformedLinesNamingTheLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"no object header", "Left = 1\nend\n", "line 1"},
      {"missing end", "object A: TForm\n  Left = 1\n", "line 2"},
      {"no value", "object A: TForm\n  Left\nend\n", "line 2"},
      {"bad number", "object A: TForm\n  Left = 12px\nend\n", "line 2"},
      {"unclosed text", "object A: TForm\n  Caption = 'abc\nend\n", "line 2"},
      {"child without class", "object A: TForm\n  object B\n  end\nend\n", "line 2"},
      {"empty", "", "empty"},
  };
  for (const Case& c : cases) {
    try {
      ParseFormText(c.text);
      // Only a thrown Exception ends a case well, so a normal return counts as a failure.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Exception& e) {
      // Only the line mention is checked against the message, so the rest of its wording is not
      // held by this test.
      EXPECT_NE(e.Message.find(c.line), std::string::npos) << c.name << ": got " << e.Message;
    }
  }
}
