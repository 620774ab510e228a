# Writes every JBIG2 image stream of a corpus (raw data, and its decoded
# globals) into a folder and lists them: a name, the data file, the globals
# file (empty without), tab-separated.
#
#   jbig2_streams.py CORPUS OUTDIR

import json, os, subprocess, sys
corpus, out = sys.argv[1], sys.argv[2]
passwords = {}
with open(os.path.join(corpus, 'index.tsv')) as f:
    next(f)
    for line in f:
        parts = line.rstrip('\n').split('\t')
        if len(parts) >= 2:
            passwords[parts[0]] = parts[1]
n = 0
for rel in sorted(passwords):
    path = os.path.join(corpus, rel)
    with open(path, 'rb') as f:
        if b'JBIG2Decode' not in f.read():
            continue
    pw = ['--password=' + passwords[rel]] if passwords[rel] else []
    r = subprocess.run(['qpdf'] + pw + ['--json=2', '--json-key=qpdf', path], capture_output=True)
    try:
        objs = json.loads(r.stdout)['qpdf'][1]
    except Exception:
        print('\t'.join([rel, '', 'unreadable']))
        continue
    for key, value in objs.items():
        if 'stream' not in value:
            continue
        d = value['stream']['dict']
        if d.get('/Filter') not in ('/JBIG2Decode', ['/JBIG2Decode']):
            continue
        def show(number, mode):
            r = subprocess.run(['qpdf'] + pw + ['--show-object=' + number, mode, path], capture_output=True)
            return r.stdout if r.returncode in (0, 3) else None
        page = show(key.split(':')[1].split()[0], '--raw-stream-data')
        if page is None:
            continue
        parms = d.get('/DecodeParms')
        if isinstance(parms, list):
            parms = parms[0] if parms else None
        globals_path = ''
        if isinstance(parms, dict) and isinstance(parms.get('/JBIG2Globals'), str):
            g = show(parms['/JBIG2Globals'].split()[0], '--filtered-stream-data')
            if g is not None:
                globals_path = os.path.join(out, '%d.globals' % n)
                open(globals_path, 'wb').write(g)
        page_path = os.path.join(out, '%d.page' % n)
        open(page_path, 'wb').write(page)
        print('\t'.join([rel + ' ' + key, page_path, globals_path]))
        n += 1

