#!/usr/bin/env python3
"""Writes a mixed sound library for benchmarks of mistwright-render: a tree of folders
of short WAV, AIFF and FLAC files at 44.1, 48 and 96 kHz, mono and stereo, 16- and
24-bit integer and 32-bit float, every kind in every folder (soundlibrary.py).

Usage: tools/benchmark/make-library.py FOLDER [--files N] [--seed S] [--workers W]
                                       [--per-folder M] [--aifc-float]
"""
import soundlibrary

soundlibrary.main()
