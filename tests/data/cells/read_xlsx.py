"""Reads a workbook with openpyxl and prints its first sheet as JSON:
every cell that holds a value, with its type, value, number format and
horizontal alignment; the merged ranges; the sheet names; the last row."""
import json
import sys

import openpyxl


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    sheet = book.worksheets[0]
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            value = cell.value
            if isinstance(value, bool):
                kind = "bool"
            elif isinstance(value, (int, float)):
                kind = "number"
                value = float(value)
            elif isinstance(value, str):
                kind = "text"
            else:
                kind = type(value).__name__
                value = str(value)
            cells[cell.coordinate] = {
                "type": kind,
                "value": value,
                "format": cell.number_format,
                "align": cell.alignment.horizontal,
            }
    out = {
        "sheets": book.sheetnames,
        "merges": sorted(str(r) for r in sheet.merged_cells.ranges),
        "cells": cells,
        "max_row": sheet.max_row,
    }
    json.dump(out, sys.stdout, ensure_ascii=False)


main()
