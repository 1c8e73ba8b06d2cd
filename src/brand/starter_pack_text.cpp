// The starter pack of this build, kept as the pack file is written: CR LF line
// ends and two-space indentation.
#include "brand/starter_pack.h"

namespace murmex::brand {
namespace {

#define LINE(text) text "\r\n"
constexpr char kStarterPack[] =
    LINE("{")
    LINE("  \"comment\": \"Murmex's built-in teaching starter pack (seeds an EMPTY library on first run). Generic "
         "examples that teach typed .triggers, spoken 'insert ...' aliases, multi-line text and [fill-in] fields. Not "
         "the owner's personal library.\",")
    LINE("  \"phrases\": [")
    LINE("    {")
    LINE("      \"key\": \"thanks\",")
    LINE("      \"aliases\": [\"insert thanks\"],")
    LINE("      \"expansion\": \"Thank you for your help.\"")
    LINE("    },")
    LINE("    {")
    LINE("      \"key\": \"sig\",")
    LINE("      \"aliases\": [\"insert signature\"],")
    LINE("      \"expansion\": \"Kind regards,\\n[Your Name]\\n[Your Title]\"")
    LINE("    },")
    LINE("    {")
    LINE("      \"key\": \"callback\",")
    LINE("      \"aliases\": [\"insert call back\", \"insert callback\"],")
    LINE("      \"expansion\": \"I will call you back as soon as I can.\"")
    LINE("    },")
    LINE("    {")
    LINE("      \"key\": \"agenda\",")
    LINE("      \"aliases\": [\"insert agenda\"],")
    LINE("      \"expansion\": \"Agenda:\\n1. \\n2. \\n3. \"")
    LINE("    },")
    LINE("    {")
    LINE("      \"key\": \"appt\",")
    LINE("      \"aliases\": [\"insert appointment\"],")
    LINE("      \"expansion\": \"Your appointment is on [date] at [time].\"")
    LINE("    },")
    LINE("    {")
    LINE("      \"key\": \"followup\",")
    LINE("      \"aliases\": [\"insert follow up visit\"],")
    LINE("      \"expansion\": \"Follow-up visit. Patient seen and examined.\"")
    LINE("    },")
    LINE("    {")
    LINE("      \"key\": \"questions\",")
    LINE("      \"aliases\": [\"insert questions\"],")
    LINE("      \"expansion\": \"Please let me know if you have any questions.\"")
    LINE("    }")
    LINE("  ]")
    LINE("}");
#undef LINE

}  // namespace

std::string_view starter_pack_text() { return {kStarterPack, sizeof kStarterPack - 1}; }

}  // namespace murmex::brand
