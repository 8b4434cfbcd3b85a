"""Array files between the bench and the field's own tools: files written by
numpy and tifffile are read by the programs, and the files the programs write
are read by numpy and tifffile, value for value.

    array_interop_test.py BUILD_DIR

Run with Debian's python3 (python3-numpy, python3-tifffile).
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import tifffile

BUILD = os.path.abspath(sys.argv[1])
SPHERECAST = os.path.join(BUILD, "gen3d", "spherecast")
TRUTHSCORE = os.path.join(BUILD, "judge", "truthscore")
VOXELBREED = os.path.join(BUILD, "recon3d", "voxelbreed")
SINOFORGE = os.path.join(BUILD, "recon2d", "sinoforge")
INIT_2D = ("PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\nPROJ_ANGLE = 135\n"
           "PIC_SIZE = 64\n")


def run(args, cwd, status=0):
    r = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    assert r.returncode == status, (args, r.returncode, r.stdout, r.stderr)
    return r


def text_projections(path):
    """The size and the 3 N^2 values of a projections text file, and whether
    it has the three-axis trailer."""
    with open(path) as f:
        words = f.read().split()
    n = int(words[0])
    values = np.array([int(w) for w in words[1:1 + 3 * n * n]]).reshape(3, n, n)
    return values, "axes" in words


def case(cwd, axes, seed="5", size="24"):
    run([SPHERECAST, "-s", seed, "-p", size, "-a", axes], cwd)
    return text_projections(os.path.join(cwd, "projections.txt"))


def test_ours_read_by_numpy_and_tifffile(cwd):
    for axes in ("1", "3"):
        values, _ = case(cwd, axes)
        run([SPHERECAST, "-s", "5", "-p", "24", "-a", axes, "--npy", "-o", "p.txt", "-c", "c.txt"], cwd)
        run([SPHERECAST, "-s", "5", "-p", "24", "-a", axes, "--tiff", "-o", "p.txt", "-c", "c.txt"], cwd)
        a = np.load(os.path.join(cwd, "p.npy"))
        t = tifffile.imread(os.path.join(cwd, "p.tif"))
        if axes == "3":
            assert a.shape == (3, 24, 24) and a.dtype == np.int32, (a.shape, a.dtype)
            assert (a == values).all()
            assert t.shape == (3, 24, 24) and t.dtype == np.uint16, (t.shape, t.dtype)
            assert (t == values).all()
            with tifffile.TiffFile(os.path.join(cwd, "p.tif")) as tif:
                names = [p.tags["PageName"].value for p in tif.pages]
                assert names == ["z", "y", "x"], names
                assert tif.pages[0].tags["XResolution"].value == (1, 1)
        else:
            assert a.shape == (24, 24), a.shape
            assert (a == values[0]).all() and (values[0] == values[1]).all()
            assert t.shape == (24, 24), t.shape
            assert (t == values[0]).all()
    # The volumes truthscore writes: the same cube in both formats, indexed
    # [x][y][z] in .npy and [z][y][x] in the TIFF z-stack; its counts along z
    # are the projections.
    values, _ = case(cwd, "3")
    run([TRUTHSCORE, "3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt",
         "--volumes", "v"], cwd)
    v = np.load(os.path.join(cwd, "v_truth.npy"))
    s = tifffile.imread(os.path.join(cwd, "v_truth.tif"))
    assert v.shape == (24, 24, 24) and v.dtype == np.uint8
    assert (s.transpose(2, 1, 0) > 0).tolist() == (v > 0).tolist()
    assert (v.sum(axis=2) == values[0]).all()
    assert (v.sum(axis=1) == values[1]).all()
    assert (v.sum(axis=0) == values[2]).all()


def test_theirs_read_by_the_programs(cwd):
    values, _ = case(cwd, "3")
    judged = run([TRUTHSCORE, "3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt"], cwd).stdout
    # numpy's own writer in every version, both byte orders, other integer
    # types; tifffile's pages: the judge reads each as the text file.
    from numpy.lib import format as npformat
    written = []
    for version in ((1, 0), (2, 0), (3, 0)):
        for dtype in ("<i4", ">i4", "<i8", ">u2", "<f8"):
            name = "theirs_%d_%s.npy" % (version[0], dtype.replace("<", "le").replace(">", "be"))
            with open(os.path.join(cwd, name), "wb") as f:
                npformat.write_array(f, values.astype(dtype), version=version)
            written.append(name)
    tifffile.imwrite(os.path.join(cwd, "theirs.tif"), values.astype(np.uint16), photometric="minisblack")
    tifffile.imwrite(os.path.join(cwd, "theirs_compressed.tif"), values.astype(np.uint16),
                     photometric="minisblack",
                     compression="zlib")
    written += ["theirs.tif", "theirs_compressed.tif"]
    for name in written:
        got = run([TRUTHSCORE, "3d", "Rudavi_conf.txt", "Rudavi_conf.txt", name], cwd).stdout
        assert got == judged, (name, got, judged)
    # A volume numpy wrote, bool and uint8, and tifffile's z-stack: spherecast
    # projects each as it projects the voxelised truth.
    run([TRUTHSCORE, "3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt",
         "--volumes", "v"], cwd)
    cube = np.load(os.path.join(cwd, "v_truth.npy"))
    np.save(os.path.join(cwd, "cube_bool.npy"), cube.astype(bool))
    np.save(os.path.join(cwd, "cube_be.npy"), (cube * 7).astype(">u2"))
    tifffile.imwrite(os.path.join(cwd, "cube.tif"), cube.transpose(2, 1, 0) * 255)
    for name in ("cube_bool.npy", "cube_be.npy", "cube.tif"):
        run([SPHERECAST, "--volume", name, "-a", "3", "-o", "from_" + name + ".txt"], cwd)
        got, three = text_projections(os.path.join(cwd, "from_" + name + ".txt"))
        assert three and (got == values).all(), name


def test_refusals_name_the_file(cwd):
    case(cwd, "3")
    tifffile.imwrite(os.path.join(cwd, "two_pages.tif"), np.zeros((2, 24, 24), np.uint16))
    tifffile.imwrite(os.path.join(cwd, "reals.tif"), np.zeros((3, 24, 24), np.float32),
                     photometric="minisblack")
    np.save(os.path.join(cwd, "fortran.npy"), np.asfortranarray(np.zeros((3, 24, 24), np.int32)))
    np.save(os.path.join(cwd, "objects.npy"), np.array([1, "a"], dtype=object), allow_pickle=True)
    cases = [
        ("two_pages.tif", "shape (2, 24, 24) is neither"),
        ("reals.tif", "page 1 has signed or real samples (sample format 3"),
        ("fortran.npy", "Fortran order is not read"),
        ("objects.npy", "object arrays (Python objects) are not read"),
    ]
    for name, reason in cases:
        r = run([TRUTHSCORE, "3d", "Rudavi_conf.txt", "Rudavi_conf.txt", name], cwd, status=1)
        assert r.stdout == "", r.stdout
        assert ("'%s'" % name) in r.stderr and reason in r.stderr, (name, r.stderr)
        before = sorted(os.listdir(cwd))
        r = run([VOXELBREED, "-i", name, "-o", "never.txt", "-s", "1", "-m", "1"], cwd, status=1)
        assert ("'%s': %s" % (name, reason)) in r.stderr, (name, r.stderr)
        assert sorted(os.listdir(cwd)) == before, name
    r = run([SPHERECAST, "--volume", "reals.tif"], cwd, status=1)
    assert "'reals.tif': not a voxel volume: page 1 has signed or real samples" in r.stderr, r.stderr


def page_tags(path):
    with tifffile.TiffFile(path) as tif:
        return [{name: p.tags[name].value for name in
                 ("PageName", "BitsPerSample", "XResolution", "YResolution", "ResolutionUnit")}
                for p in tif.pages]


def test_2d_pictures_and_sinograms(cwd):
    """The 2D pictures as 8-bit TIFF (sinoforge --tiff, truthscore 2d
    --volumes) and the sinograms as .npy, both ways."""
    case, run_dir = os.path.join(cwd, "case"), os.path.join(cwd, "run")
    os.makedirs(os.path.join(run_dir, "out"))
    os.makedirs(case)
    for d in (case, run_dir):
        with open(os.path.join(d, "init.t"), "w") as f:
            f.write(INIT_2D)
    run([SINOFORGE, "-r", "-c", "5", "-s", "3", "-w", "case"], cwd)
    with open(os.path.join(case, "proj.txt")) as f:
        measured = f.read()
    with open(os.path.join(run_dir, "toReconstruct_filter_o.t"), "w") as f:
        f.write(measured)
    with open(os.path.join(run_dir, "parameters.t"), "w") as f:
        f.write("30 0 0.25 0.05 0.05 0.05 0.0025 0.2 7\n")
    run([SINOFORGE, "--tiff"], run_dir)
    with open(os.path.join(run_dir, "out", "result.pgm"), "rb") as f:
        pgm = f.read()
    header = b"P5 64 64 255\n"
    assert pgm.startswith(header)
    pixels = np.frombuffer(pgm[len(header):], np.uint8).reshape(64, 64)
    result_tif = os.path.join(run_dir, "out", "result.tif")
    picture = tifffile.imread(result_tif)
    assert picture.shape == (64, 64) and picture.dtype == np.uint8, (picture.shape, picture.dtype)
    assert (picture == pixels).all() and pixels.max() == 255
    tags = page_tags(result_tif)
    assert len(tags) == 1 and tags[0]["PageName"] == "result" and tags[0]["BitsPerSample"] == 8, tags
    assert tags[0]["XResolution"] == (1, 1) and tags[0]["YResolution"] == (1, 1), tags
    assert int(tags[0]["ResolutionUnit"]) == 1, tags

    # The judge's pictures of truth and result, and its projections.
    judge = [TRUTHSCORE, "2d", "case/origin.txt", "run/out/result.txt", "case/init.t",
             "case/proj.txt"]
    plain = run(judge, cwd).stdout
    run(judge + ["--volumes", "v", "--projections", "p", "--npy", "--tiff"], cwd)
    run(judge + ["--projections", "t"], cwd)
    for who in ("truth", "result"):
        v = np.load(os.path.join(cwd, "v_%s.npy" % who))
        t = tifffile.imread(os.path.join(cwd, "v_%s.tif" % who))
        assert v.shape == (64, 64) and v.dtype == np.uint8 and set(np.unique(v)) <= {0, 1}
        assert (t == v * 255).all(), who
        assert page_tags(os.path.join(cwd, "v_%s.tif" % who))[0]["PageName"] == who
        key = "pixels_%s=%d " % (who, v.sum())
        assert key in plain, (key, plain)
        p = np.load(os.path.join(cwd, "p_%s_proj.npy" % who))
        text = np.loadtxt(os.path.join(cwd, "t_%s_proj.txt" % who)).reshape(4, 64)
        assert p.shape == (4, 64) and p.dtype == np.float64
        assert np.abs(p - text).max() <= 5e-7, who

    # Sinograms numpy wrote, in either byte order and version: the judge reads
    # each as the text file it came from.
    from numpy.lib import format as npformat
    sinogram = np.loadtxt(os.path.join(case, "proj.txt")).reshape(4, 64)
    for version, dtype in (((1, 0), "<f8"), ((2, 0), ">f8"), ((3, 0), "<f8")):
        name = "sino_%d_%s.npy" % (version[0], dtype[0] == "<" and "le" or "be")
        with open(os.path.join(cwd, name), "wb") as f:
            npformat.write_array(f, sinogram.astype(dtype), version=version)
        got = run(judge[:-1] + [name], cwd).stdout
        assert got == plain, (name, got, plain)


def test_3d_projections_of_the_judge(cwd):
    """truthscore --projections: the truth's counts, read by numpy and
    tifffile as the case's own."""
    for axes in ("1", "3"):
        values, _ = case(cwd, axes)
        run([TRUTHSCORE, "3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt",
             "--projections", "j", "--npy", "--tiff"], cwd)
        a = np.load(os.path.join(cwd, "j_truth_proj.npy"))
        t = tifffile.imread(os.path.join(cwd, "j_truth_proj.tif"))
        want = values if axes == "3" else values[0]
        assert a.shape == want.shape and (a == want).all() and (t == want).all(), axes


for test in (test_ours_read_by_numpy_and_tifffile, test_theirs_read_by_the_programs,
             test_refusals_name_the_file, test_2d_pictures_and_sinograms,
             test_3d_projections_of_the_judge):
    with tempfile.TemporaryDirectory() as d:
        test(d)
    print("ok", test.__name__)
