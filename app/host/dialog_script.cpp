/*
 * Turns script lines into steps, each a verb with its argument words and the number of its line. A
 * table gives the limits for each verb, and parsing checks the verb and the word count but not
 * whether an ID or number makes sense. ReadScriptLines keeps blank and comment lines, so the line
 * numbers in errors match the file.
 */
#include "host/dialog_script.h"

#include <fstream>
#include <set>
#include <sstream>

namespace qbhost {

namespace {
// Verbs, and how many words each takes at least and at most (-1: the rest of the line is one
// text word after the fixed ones).
struct Verb {
    const char* name;
    int min, max;
    // When set, max counts the text too. If min is one less than max the text may be missing, and
    // an empty word takes its place.
    bool text;
};
const Verb kVerbs[] = {
    {"click", 1, 1, false},          {"check", 2, 2, false},        {"combo", 2, 2, false},
    {"slider", 2, 2, false},         {"type", 1, 2, true},          {"focus", 1, 1, false},
    {"tab", 1, 1, false},            {"zoom", 1, 2, false},         {"mouse", 4, 6, false},
    {"key", 2, 2, false},            {"size", 2, 2, false},         {"file", 1, 1, true},
    {"overwrite", 1, 1, false},      {"color", 1, 3, false},        {"screenshot", 1, 2, false},
    {"expect-text", 1, 2, true},     {"expect-value", 2, 2, false}, {"expect-checked", 2, 2, false},
    {"expect-enabled", 2, 2, false}, {"expect-visible", 2, 2, false}, {"expect-combo", 1, 2, true},
    {"expect-items", 1, 2, true},    {"expect-client", 2, 2, false}, {"expect-message", 0, 1, true},
    {"expect-no-message", 0, 0, false}, {"ok", 0, 0, false},       {"cancel", 0, 0, false},
    {"menu", 1, 1, false},           {"list", 2, 2, false},
    {"expect-font", 1, 1, true},     {"expect-window", 3, 3, false}, {"expect-proxy-reads", 1, 1, false},
    {"expect-cursor", 2, 2, false},  {"expect-picker", 1, 1, false},
};
}  // namespace

// Stops at the first error, and *steps then still holds the steps before it.
bool ParseDialogScript(const std::vector<std::string>& lines, std::vector<ScriptStep>* steps, std::string* error) {
    steps->clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream in(line.substr(start));
        ScriptStep step;
        step.line = int(i + 1);
        in >> step.verb;
        const Verb* verb = nullptr;
        for (const Verb& v : kVerbs)
            if (step.verb == v.name) verb = &v;
        if (!verb) return *error = "line " + std::to_string(step.line) + ": unknown step \"" + step.verb + "\"", false;
        // For "expect-text 12 Hello world" fixed is 1, so the words become "12" and "Hello world".
        const int fixed = verb->text ? verb->max - 1 : verb->max;  // a text is the last word
        std::string word;
        // The count is tested before the read, so that the loop doesn't take the first word of the
        // text out of the stream.
        for (int k = 0; k < fixed && in >> word; ++k) step.words.push_back(word);
        if (verb->text) {
            std::string rest;
            std::getline(in, rest);
            size_t b = rest.find_first_not_of(" \t");
            if (b != std::string::npos) {
                rest = rest.substr(b);
                // A text in double quotes keeps the spaces it ends with.
                if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
                step.words.push_back(rest);
            }
            else if (verb->max > verb->min) step.words.push_back("");
        } else if (in >> word) {
            return *error = "line " + std::to_string(step.line) + ": too many words for " + step.verb, false;
        }
        // For verbs without a text, optional words that are absent are not filled in: a zoom step
        // holds one word or two, so code that runs it must look at words.size().
        if (int(step.words.size()) < verb->min)
            return *error = "line " + std::to_string(step.line) + ": " + step.verb + " needs " +
                            std::to_string(verb->min) + " arguments", false;
        steps->push_back(step);
    }
    return true;
}

// Appends to *lines without clearing it, so pass an empty vector if line numbers are to start at
// 1.
bool ReadScriptLines(const std::string& path, std::vector<std::string>* lines, std::string* error) {
    std::ifstream in(path);
    if (!in) return *error = path + ": cannot be read", false;
    std::string line;
    while (std::getline(in, line)) lines->push_back(line);
    return true;
}

}  // namespace qbhost
