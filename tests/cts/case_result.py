#!/usr/bin/env python3
"""Reads one conformance case's run and prints its outcome on one line:

    passed
    skipped<TAB>the skip's message
    failed<TAB>the first failed assertion (file:line: what failed), or the
          suite's failure when it ended without running the case
    crashed<TAB>why (the signal or time-out, and where)

from the case's Catch2 XML report (written as it runs, so a crash leaves it
unfinished), the process's exit status and its output, in which a
sanitizer's report fails the case whatever the suite said.

    case_result.py XML STATUS OUTPUT TIME_LIMIT
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: \w+Sanitizer")
TIMEOUT_STATUSES = (124, 137)


def one_line(text, limit=240):
    text = " ".join((text or "").split())
    return text if len(text) <= limit else text[: limit - 3] + "..."


def place(element):
    return f"{os.path.basename(element.get('filename', '?'))}:{element.get('line', '?')}"


def first_failure(case):
    """The first failed check of a case, in the order the report has it."""
    for element in case.iter():
        if element.tag == "Expression" and element.get("success") == "false":
            original = one_line(element.findtext("Original"), 120)
            expanded = one_line(element.findtext("Expanded"), 120)
            detail = f"{element.get('type', 'CHECK')}({original})"
            if expanded and expanded != original:
                detail += f" with {expanded}"
            messages = [one_line(info.text, 80) for info in element.findall("Info")]
            if messages:
                detail += " [" + "; ".join(messages) + "]"
            return f"{place(element)}: {detail}"
        if element.tag in ("Exception", "Failure", "FatalErrorCondition"):
            return f"{place(element)}: {one_line(element.text)}"
    return "no failed assertion in the report"


def telling_output_line(output):
    """The suite's own account of a failure outside any case, else the last line."""
    lines = [line for line in output.splitlines() if line.strip() and not line.startswith("with-display:")]
    failures = [line for line in lines if line.startswith("Test failure:")]
    if failures:
        return one_line(failures[0])
    return one_line(lines[-1]) if lines else ""


def outcome(xml_path, status, output, time_limit):
    report = SANITIZER_REPORT.search(output)
    if report:
        line = next(line for line in output.splitlines() if SANITIZER_REPORT.search(line))
        return "failed", f"sanitizer report: {one_line(line)}"
    if status in TIMEOUT_STATUSES:
        return "crashed", f"no end within {time_limit} s"
    try:
        root = ElementTree.parse(xml_path).getroot()
        case = root.find("TestCase")
        cases = root.find("OverallResultsCases")
    except (ElementTree.ParseError, OSError):
        root = case = cases = None
    output_line = telling_output_line(output)
    said = f"; output: {output_line}" if output_line else ""
    if case is None or cases is None:
        if status > 128:
            return "crashed", f"signal {status - 128} with an unfinished report{said}"
        return "failed", f"exit status {status} without the case's report{said}"
    fatal = case.find(".//FatalErrorCondition")
    if fatal is not None or status > 128:
        why = first_failure(case) if fatal is not None else f"signal {status - 128}"
        return "crashed", why + said
    if int(cases.get("failures", "0")) > 0:
        return "failed", first_failure(case)
    if int(cases.get("skips", "0")) > 0:
        skip = case.find(".//Skip")
        return "skipped", one_line(skip.text) if skip is not None else "skipped"
    if int(cases.get("successes", "0")) > 0 and status == 0:
        return "passed", ""
    return "failed", f"exit status {status} though the report has no failure"


def main():
    xml_path, status, output_path, time_limit = sys.argv[1:5]
    with open(output_path, errors="replace") as output_file:
        output = output_file.read()
    result, detail = outcome(xml_path, int(status), output, time_limit)
    print(f"{result}\t{detail}" if detail else result)


if __name__ == "__main__":
    main()
