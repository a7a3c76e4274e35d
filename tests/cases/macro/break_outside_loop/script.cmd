!break
